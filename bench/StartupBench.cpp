// From exec to the window on the screen (mapped) and to its first frame, for
// the utility without a tracker and for a bare Qt window of the same caption
// and size, started in turn in one run on one X server. Targets, as ratios
// of the medians: first frame at most 1.3 times the bare window's, mapped
// at most 1.6 times.
//   startup_bench [--benchmark options]   (needs an X server: xvfb-run)
// VAD_UTILITY names another build of the utility to measure.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ProcessRun.h"
#include "TempDir.h"
#include "WindowProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
  double mapped = 0, frame = 0;  // ms from exec
};

// Starts the program from a folder of its own (its settings go beside it)
// and watches for its window; -1 for what never came.
Times Start(const std::string& program, WindowProbe& probe) {
  TempDir dir;
  const std::string copy = dir / std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, copy);
  const auto since = [start = Clock::now()] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  Times times{-1, -1};
  Process child({copy}, {"HOME=" + dir.Folder()});
  // Mapping is waited for as an event, so that the watching costs the
  // starting program nothing; the first frame is then looked for.
  const xcb_window_t window =
      probe.WaitForMap(child.Pid(), Clock::now() + std::chrono::seconds(10));
  if (window == XCB_NONE) return times;
  times.mapped = since();
  const auto poll = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  while (!probe.Painted(window) && since() < 10'000) poll();
  if (since() < 10'000) times.frame = since();
  return times;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void StartUpAgainstABareWindow(benchmark::State& state) {
  WindowProbe probe;
  if (!probe.Connected()) {
    state.SkipWithError("no X server: run under xvfb-run");
    return;
  }
  probe.WatchMaps();
  const char* other = std::getenv("VAD_UTILITY");
  const std::string utility = other != nullptr ? other : BuiltPath(VAD_UTILITY_PATH);
  std::vector<double> bareMapped, bareFrame, mapped, frame;
  for (auto _ : state) {
    const Times bare = Start(BuiltPath(BARE_WINDOW_PATH), probe);
    const Times ours = Start(utility, probe);
    if (bare.frame < 0 || ours.frame < 0) {
      state.SkipWithError("a window never showed");
      return;
    }
    bareMapped.push_back(bare.mapped);
    bareFrame.push_back(bare.frame);
    mapped.push_back(ours.mapped);
    frame.push_back(ours.frame);
  }
  state.counters["bare_mapped_ms"] = Median(bareMapped);
  state.counters["bare_frame_ms"] = Median(bareFrame);
  state.counters["mapped_ms"] = Median(mapped);
  state.counters["frame_ms"] = Median(frame);
  state.counters["mapped_ratio"] = Median(mapped) / Median(bareMapped);
  state.counters["frame_ratio"] = Median(frame) / Median(bareFrame);
}
BENCHMARK(StartUpAgainstABareWindow)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
