// How long exchanges take against an emulated tracker that answers at once:
// whatever is above the bridge's 1 ms latency timer is the utility's own.
// Run under umockdev-wrapper (scripts/bench does).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "LibFtdiApi.h"
#include "Protocol.h"
#include "Transport.h"
#include "emulation/UsbEmulation.h"

namespace {

using namespace device::protocol;

struct OpenTracker {
  emulation::UsbTestbed testbed;
  device::LibFtdiApi usb;
  device::Transport link{usb};

  OpenTracker() {
    testbed.Plug();
    link.SetTrackerSerial("00345");
    if (!link.OpenPort()) throw std::runtime_error("the emulated tracker does not open");
  }
  ~OpenTracker() { link.ClosePort(); }
};

std::unique_ptr<OpenTracker> Open(benchmark::State& state) {
  if (!emulation::UsbTestbed::Available()) {
    state.SkipWithError("run under umockdev-wrapper");
    return nullptr;
  }
  return std::make_unique<OpenTracker>();
}

void OneExchange(benchmark::State& state) {
  auto tracker = Open(state);
  if (!tracker) return;
  for (auto _ : state) {
    const std::string reply = tracker->link.Exchange(std::string(kReadVersion), kVersionReply);
    if (reply.size() != kVersionReply) state.SkipWithError("short reply");
  }
}
BENCHMARK(OneExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

void NineReadExchanges(benchmark::State& state) {
  auto tracker = Open(state);
  if (!tracker) return;
  const std::pair<std::string_view, std::size_t> reads[] = {
      {kReadVersion, kVersionReply},  {kGetIpPort, kIpPortReply},         {kGetApn, kApnReply},
      {kGetRate, kRateReply},         {kGetPeriodSend, kPeriodSendReply}, {kGetPin, kPinReply},
      {kGetPassword, kPasswordReply}, {kGetTelNum, kTelNumReply},         {kGetNdist, kNdistReply}};
  for (auto _ : state) {
    for (const auto& [command, length] : reads) {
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
