// A production line's day for the command-line companion watching for
// trackers, the real executable on the emulated bus: one tracker plugged,
// written with its read-back and register row, pulled out and plugged again
// at once, 1,000 times. Every plug must print its line, and the descriptors
// and memory of both sides stay flat. A program of its own: run after another
// benchmark's watch in the same process, umockdev's event sender gave up
// ("sendmsg failed: Connection refused").
// Run under umockdev-wrapper (scripts/bench does).

#include <benchmark/benchmark.h>
#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ProcessRun.h"
#include "TempDir.h"
#include "WatchProfile.h"
#include "emulation/UsbEmulation.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a process holds: its open descriptors, those of them that are not
// sockets, and resident memory (kB). umockdev's preload connects a socket for
// every emulated device node opened and, now and then (a pair every few hundred
// plugs, never under strace), leaves it connected after the node's own
// descriptor was closed: the descriptors that are not sockets show what the
// companion itself keeps.
struct Holding {
  long descriptors = 0, files = 0, residentKb = 0;
};
// Waits (a few seconds at most) for the companion to wait for the next
// event, so that what it holds is counted between trackers, not in the middle
// of looking at the bus.
void WaitIdle(const std::string& pid) {
  const std::string polling[] = {std::to_string(SYS_poll) + " ", std::to_string(SYS_ppoll) + " "};
  const auto end = Clock::now() + 5s;
  while (Clock::now() < end) {
    std::ifstream syscall("/proc/" + pid + "/syscall");
    std::string state;
    std::getline(syscall, state);
    if (state.rfind(polling[0], 0) == 0 || state.rfind(polling[1], 0) == 0) return;
    std::this_thread::yield();
  }
}

Holding HoldingOf(const std::string& pid) {
  Holding holding;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd")) {
    ++holding.descriptors;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string().rfind("socket:", 0) != 0) {
      ++holding.files;
    }
  }
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) holding.residentKb = std::stol(line.substr(6));
  }
  return holding;
}

void WatchAllDay(benchmark::State& state) {
  if (!emulation::UsbTestbed::Available()) return state.SkipWithError("run under umockdev-wrapper");
  emulation::UsbTestbed testbed;
  TempDir dir;
  WriteFile(dir / "fleet.ini", kWatchProfile);
  Process watch(
      {BuiltPath(CLI_PATH), "write", dir / "fleet.ini", "--watch", "--register", dir / "fleet"});
  if (!watch.ReadUntil([&] { return watch.err.find("ожидание") != std::string::npos; }, 10s)) {
    return state.SkipWithError("the watch did not start");
  }
  const std::string companion = std::to_string(watch.Pid());
  Holding companionAtStart, busAtStart;
  long plugs = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    emulation::EmulatedDevice& tracker = testbed.Plug({"RUDED OVU", "00345"});
    ++plugs;
    const auto lines = [&] { return std::count(watch.out.begin(), watch.out.end(), '\n'); };
    if (!watch.ReadUntil([&] { return lines() == plugs; }, 10s)) {
      state.SkipWithError(("plug " + std::to_string(plugs) + " printed nothing").c_str());
      break;
    }
    testbed.Unplug(tracker);
    if (plugs == 200) {  // once the addresses have come round: both sides hold what they keep
      WaitIdle(companion);
      companionAtStart = HoldingOf(companion);
      busAtStart = HoldingOf("self");
    }
  }
  const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
  WaitIdle(companion);
  const Holding companionAtEnd = HoldingOf(companion), busAtEnd = HoldingOf("self");
  state.counters["trackers_per_min"] = static_cast<double>(plugs) / minutes;
  long verified = 0;  // each line starts with its outcome
  for (std::size_t at = 0; (at = watch.out.find("проверено ", at)) != std::string::npos; ++at) {
    ++verified;
  }
  state.counters["plugs"] = static_cast<double>(plugs);
  state.counters["verified"] = static_cast<double>(verified);
  state.counters["companion_fd_growth"] =
      static_cast<double>(companionAtEnd.descriptors - companionAtStart.descriptors);
  state.counters["companion_file_fd_growth"] =
      static_cast<double>(companionAtEnd.files - companionAtStart.files);
  state.counters["companion_rss_growth_kb"] =
      static_cast<double>(companionAtEnd.residentKb - companionAtStart.residentKb);
  state.counters["bus_fd_growth"] =
      static_cast<double>(busAtEnd.descriptors - busAtStart.descriptors);
  state.counters["bus_rss_growth_kb"] =
      static_cast<double>(busAtEnd.residentKb - busAtStart.residentKb);
  kill(watch.Pid(), SIGINT);
  watch.Wait();
}
BENCHMARK(WatchAllDay)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
