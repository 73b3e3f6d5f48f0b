// How long exchanges take against an emulated tracker that answers at once:
// whatever is above the bridge's 1 ms latency timer is the utility's own.
// Run under umockdev-wrapper (scripts/bench does).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "LibFtdiApi.h"
#include "Settings.h"
#include "Transport.h"
#include "emulation/UsbEmulation.h"

namespace {

// Members are built top to bottom and destroyed in reverse: link is constructed from usb, so it
// must stay declared after it, and the emulated bus outlives both.
struct OpenTracker {
  emulation::UsbTestbed testbed;
  device::LibFtdiApi usb;
  device::Transport link{usb};

  OpenTracker() {
    testbed.Plug();
    link.SetTrackerSerial("00345");
    // A throw here skips the destructor, so ClosePort is not called; the members already built are
    // still destroyed.
    if (!link.OpenPort()) throw std::runtime_error("the emulated tracker does not open");
  }
  ~OpenTracker() { link.ClosePort(); }
};

// Null means the benchmark is already marked as skipped, so the caller must return before its
// timing loop.
std::unique_ptr<OpenTracker> Open(benchmark::State& state) {
  if (!emulation::UsbTestbed::Available()) {
    state.SkipWithError("run under umockdev-wrapper");
    return nullptr;
  }
  return std::make_unique<OpenTracker>();
}

void OneExchange(benchmark::State& state) {
  // Plugging in and opening the port happen before the loop, so only the exchange is timed.
  auto tracker = Open(state);
  if (!tracker) return;
  for (auto _ : state) {
    const tracker::ReadStep& version = tracker::kReadSteps[tracker::kReadVersion];
    const std::string reply = tracker->link.Exchange(std::string(version.command),
                                                     static_cast<device::DWORD>(version.reply));
    if (reply.size() != version.reply) state.SkipWithError("short reply");
  }
}
// Wall-clock time is reported because time spent blocked on the reply uses no CPU.
BENCHMARK(OneExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

void NineReadExchanges(benchmark::State& state) {
  auto tracker = Open(state);
  if (!tracker) return;
  for (auto _ : state) {
    // One iteration runs the whole table of steps, so the reported time is their sum, not one
    // exchange's.
    for (const tracker::ReadStep& step : tracker::kReadSteps) {
      const std::string_view command = step.command;
      const std::size_t length = step.reply;
      if (tracker->link.Exchange(std::string(command), static_cast<device::DWORD>(length)).size() !=
          length) {
        state.SkipWithError("short reply");
      }
    }
  }
}
BENCHMARK(NineReadExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
