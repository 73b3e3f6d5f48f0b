// Storing a tracker into registers of 1,000 to 100,000 rows, and opening
// them. Targets at 100,000 rows: a store under 20 ms, opening under 100 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "Register.h"

namespace {

// One register per size, made once per run in a folder of its own.
const std::string& RegisterOf(int rows) {
  static std::map<int, std::string> made;
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vad-bench-XXXXXX").string();
    return std::string(mkdtemp(pattern.data())) + "/";
  }();
  auto found = made.find(rows);
  if (found != made.end()) return found->second;

  const std::string path = folder + "reg" + std::to_string(rows);
  reg::DbfTable main, shortTable;
  reg::NameTables(main, shortTable, path);
  reg::OpenRegister(main, shortTable);
  // Rows of short serial numbers; set-up, not part of the measure.
  reg::TrackerRow row;
  row.pin = "1234";
  row.password = "abc     ";
  row.apn = "internet";
  for (int i = 0; i < rows; ++i) {
    char serial[8];
    std::snprintf(serial, sizeof serial, "%05d", i % 100000);
    row.serNum = serial;
    for (reg::DbfTable* table : {&main, &shortTable}) {
      table->Insert();
      table->SetField("SERNUM", row.serNum);
      table->SetField("PASSWORD", row.password);
      table->Post();
    }
  }
  return made.emplace(rows, path).first->second;
}

struct OpenRegister {
  reg::DbfTable main, shortTable;
  explicit OpenRegister(const std::string& path) {
    reg::NameTables(main, shortTable, path);
    reg::OpenRegister(main, shortTable);
  }
};

void StoreNewSerial(benchmark::State& state) {
  OpenRegister reg(RegisterOf(static_cast<int>(state.range(0))));
  reg::TrackerRow row;
  row.serNum = "AAAAA";  // never in the register: every store scans all rows and appends
  for (auto _ : state) reg::StoreInRegister(reg.main, reg.shortTable, row);
}
BENCHMARK(StoreNewSerial)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void StoreExistingSerialNearTheEnd(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  OpenRegister reg(RegisterOf(rows));
  reg::TrackerRow row;
  char serial[8];
  std::snprintf(serial, sizeof serial, "%05d", (rows - 2) % 100000);
  row.serNum = serial;
  for (auto _ : state) reg::StoreInRegister(reg.main, reg.shortTable, row);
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
    benchmark::DoNotOptimize(reg.main.RowCount());
  }
}
BENCHMARK(OpenTheRegister)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
