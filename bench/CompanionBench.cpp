// The command-line companion watching for trackers: from a tracker plugged
// in (the device event) to its first command, the real executable on the
// emulated bus. Target: at most 50 ms.
// Run under umockdev-wrapper (scripts/bench does).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "ProcessRun.h"
#include "TempDir.h"
#include "WatchProfile.h"
#include "emulation/UsbEmulation.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void WatchFromEventToFirstCommand(benchmark::State& state) {
  if (!emulation::UsbTestbed::Available()) return state.SkipWithError("run under umockdev-wrapper");
  emulation::UsbTestbed testbed;
  TempDir dir;
  WriteFile(dir / "fleet.ini", kWatchProfile);
  Process watch({BuiltPath(CLI_PATH), "write", dir / "fleet.ini", "--watch"});
  if (!watch.ReadUntil([&] { return watch.err.find("ожидание") != std::string::npos; }, 10s)) {
    return state.SkipWithError("the watch did not start");
  }
  std::vector<double> latencies;
  int serial = 100;
  for (auto _ : state) {
    const std::string number = std::to_string(++serial);
    const auto plugged = Clock::now();
    emulation::EmulatedDevice& tracker = testbed.Plug({"RUDED OVU", "00" + number});
    while (tracker.Commands().empty() && Clock::now() - plugged < 5s) {
      std::this_thread::sleep_for(100us);
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - plugged).count());
    // The whole write and its read-back end before the next tracker comes.
    if (!watch.ReadUntil([&] { return watch.out.find(number + ":") != std::string::npos; }, 10s)) {
      return state.SkipWithError("a tracker was not written");
    }
    testbed.Unplug(tracker);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["max_ms"] = latencies.back();
  kill(watch.Pid(), SIGINT);
  watch.Wait();
}
BENCHMARK(WatchFromEventToFirstCommand)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
