// Storing a tracker into registers of 1,000 to 100,000 rows, opening them,
// and workstations storing into one register at once. Targets at 100,000
// rows: a store under 20 ms, opening under 100 ms.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "MachineLoad.h"
#include "Register.h"
#include "RegisterFiles.h"
#include "RegisterFind.h"

namespace {

// One register per size, made once per run.
const std::string& RegisterOf(int rows) {
  static std::map<int, std::string> made;
  auto found = made.find(rows);
  if (found != made.end()) return found->second;
  const std::string path = bench::Folder() + "reg" + std::to_string(rows);
  bench::MakeRegister(path, rows);
  return made.emplace(rows, path).first->second;
}

struct OpenRegister {
  reg::Register opened;
  explicit OpenRegister(const std::string& path) : opened(path) { opened.Open(); }
};

void StoreNewSerial(benchmark::State& state) {
  OpenRegister reg(RegisterOf(static_cast<int>(state.range(0))));
  reg::TrackerRow row;
  int next = 0;
  for (auto _ : state) {
    // Never in the register: every store scans all rows and appends.
    char serial[8];
    std::snprintf(serial, sizeof serial, "N%04d", next++ % 10000);
    row["SERNUM"] = serial;
    reg.opened.Store(row);
  }
}
BENCHMARK(StoreNewSerial)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void StoreExistingSerialNearTheEnd(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  OpenRegister reg(RegisterOf(rows));
  reg::TrackerRow row;
  row["SERNUM"] = bench::Serial(rows - 2);
  for (auto _ : state) reg.opened.Store(row);
}
BENCHMARK(StoreExistingSerialNearTheEnd)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void OpenTheRegister(benchmark::State& state) {
  const std::string& path = RegisterOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    OpenRegister reg(path);
    benchmark::DoNotOptimize(reg.opened.Main().RowCount());
  }
}
BENCHMARK(OpenTheRegister)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Twelve workstations storing 300 serial numbers of their own each into one
// register at once, on a machine whose cores are all busy: stores per second
// of all of them together, and stores refused or rows lost (none expected).
void Contention(benchmark::State& state) {
  constexpr int kProcesses = 12, kEach = 300;
  MachineLoad load;
  int run = 0, refused = 0, lost = 0;
  for (auto _ : state) {
    const std::string path = bench::Folder() + "shared" + std::to_string(run++);
    { OpenRegister made(path); }
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t child = fork();
      if (child == 0) {
        OpenRegister reg(path);
        reg::TrackerRow row;
        int failures = 0;
        for (int i = 0; i < kEach; ++i) {
          char serial[8];
          std::snprintf(serial, sizeof serial, "%02d%03d", p, i);
          row["SERNUM"] = serial;
          try {
            reg.opened.Store(row);
          } catch (const reg::TableError&) {
            ++failures;
          }
        }
        _exit(std::min(failures, 255));
      }
      children.push_back(child);
    }
    int refusedNow = 0;
    for (const pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      refusedNow += WIFEXITED(status) ? WEXITSTATUS(status) : kEach;
    }
    state.PauseTiming();
    OpenRegister stored(path);
    refused += refusedNow;
    lost += kProcesses * kEach - refusedNow - stored.opened.Main().RowCount();
    state.ResumeTiming();
  }
  state.counters["stores_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kProcesses * kEach, benchmark::Counter::kIsRate);
  state.counters["refused"] = refused;
  state.counters["lost"] = lost;
}
BENCHMARK(Contention)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// At 1,000,000 rows, the phone numbers' index: built at the
// first look-up (targets: 400 ms, 40 MB), then a phone number checked as
// the companion and the window check one before writing (5 ms), and the
// same after a store here, which the index follows without reading the
// table again.
// The heap in use, what a look-up's memory is measured by (the pages of
// the table the system caches are not the process's).
long HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

const std::string& PhoneRegister() {
  static const std::string path = [] {
    const std::string made = bench::Folder() + "phones";
    bench::MakeRegister(made, 1000000, true);
    return made;
  }();
  return path;
}

void BuildThePhoneIndex(benchmark::State& state) {
  const std::string& path = PhoneRegister();
  long grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto reg = std::make_unique<OpenRegister>(path);
    const long before = HeapInUse();
    state.ResumeTiming();
    benchmark::DoNotOptimize(reg->opened.PhoneHeldBy(bench::Phone(123456), "x"));
    state.PauseTiming();
    grown = std::max(grown, HeapInUse() - before);
    reg.reset();
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(grown) / (1024 * 1024);
}
BENCHMARK(BuildThePhoneIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void CheckAPhoneNumber(benchmark::State& state) {
  OpenRegister reg(PhoneRegister());
  reg.opened.PhoneHeldBy(bench::Phone(0), "x");
  int next = 0;
  for (auto _ : state) {
    const auto holders = reg.opened.PhoneHeldBy(bench::Phone(next++ * 7919 % 1000000), "x");
    if (holders.size() != 1) state.SkipWithError("a phone number of the register not found");
  }
}
BENCHMARK(CheckAPhoneNumber)->Unit(benchmark::kMillisecond);

void CheckAPhoneNumberAfterAStore(benchmark::State& state) {
  OpenRegister reg(PhoneRegister());
  reg.opened.PhoneHeldBy(bench::Phone(0), "x");
  reg::TrackerRow row;
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    row["SERNUM"] = bench::Serial(next * 7919 % 1000000);
    row["TELNUM"] = "+7911" + std::to_string(next++);
    reg.opened.Store(row);
    state.ResumeTiming();
    if (reg.opened.PhoneHeldBy(row["TELNUM"], "x").size() != 1) {
      state.SkipWithError("the stored number not found");
    }
  }
}
BENCHMARK(CheckAPhoneNumberAfterAStore)->Unit(benchmark::kMillisecond)->Iterations(20);

// At 1,000,000 rows, the next row holding a text: the worst case, a text
// that only the row before the one searched from holds (the whole table
// read once, round its end). Target: 50 ms.
void FindTheNextRow(benchmark::State& state) {
  OpenRegister reg(PhoneRegister());
  const int rows = reg.opened.Main().RowCount();
  const std::string text = bench::Phone(rows / 2);
  for (auto _ : state) {
    const reg::Found found = reg::FindRow(reg.opened.Main(), text, rows / 2 + 1, true, true);
    if (found.row != rows / 2 || !found.wrapped) state.SkipWithError("not found round the end");
  }
}
BENCHMARK(FindTheNextRow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
