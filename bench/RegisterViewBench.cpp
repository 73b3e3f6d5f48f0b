// The register through the window, with the grid attached and shown (the
// window widened), at 1,000,000 rows. Targets: opening under 50 ms, a store
// of a new or an existing serial number under 100 ms, and at most 20 MB of
// resident memory above the same window with an empty register. Each
// measure includes the events the grid handles afterwards. Following a store
// by another workstation (a process of its own) costs the window at most
// 2 ms of CPU.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Application.h"
#include "FakeUsb.h"
#include "Main.h"
#include "ProcessRun.h"
#include "Register.h"
#include "RegisterFiles.h"
#include "RegisterView.h"
#include "ui_Main.h"

namespace {

constexpr int kRows = 1000000;

struct Bench {
  FakeUsb usb;
  std::string folder, path;
  long residentEmpty = 0;
  std::unique_ptr<TVezIdozForm> form;

  Bench() {
    folder = bench::Folder();
    path = folder + "reg";
    bench::MakeRegister(path, kRows);
    FormServices services(usb, folder + "vad.ini", false);
    form = std::make_unique<TVezIdozForm>(std::move(services));
    form->show();
    form->ButtonTogClick();  // the grid in view
    Open(folder + "empty");
    residentEmpty = Resident();
    Open(path);
  }
  ~Bench() {
    form.reset();
    std::filesystem::remove_all(folder);
  }

  void Open(const std::string& register_) {
    form->Controls().LastBases->setEditText(QString::fromStdString(register_));
    form->LastBasesExit();
    QCoreApplication::processEvents();
  }

  void Store(const char* serial) {
    reg::TrackerRow row;
    row["SERNUM"] = serial;
    row["PIN"] = "1234";
    row["APN"] = "internet";
    form->Register.Store(row);
    QCoreApplication::processEvents();
  }
};

// Made once, and gone before the application.
std::unique_ptr<Bench> shared;
Bench& Shared() {
  if (!shared) shared = std::make_unique<Bench>();
  return *shared;
}

void OpenInTheWindow(benchmark::State& state) {
  Bench& bench = Shared();
  for (auto _ : state) bench.Open(bench.path);
  state.counters["rows"] = bench.form->Controls().DBGrid1->model()->rowCount();
  state.counters["MB_above_empty"] =
      static_cast<double>(Resident() - bench.residentEmpty) / (1 << 20);
}
BENCHMARK(OpenInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void StoreNewSerialInTheWindow(benchmark::State& state) {
  Bench& bench = Shared();
  int next = 0;
  for (auto _ : state) {
    char serial[8];
    std::snprintf(serial, sizeof serial, "N%04d", next++ % 10000);  // never stored before
    bench.Store(serial);
  }
}
BENCHMARK(StoreNewSerialInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void StoreExistingSerialNearTheEndInTheWindow(benchmark::State& state) {
  Bench& bench = Shared();
  const std::string serial = bench::Serial(kRows - 2);
  for (auto _ : state) bench.Store(serial.c_str());
}
BENCHMARK(StoreExistingSerialNearTheEndInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// F3 in the find field, from the key press to the row found shown in the
// grid (the events it posts handled), the text held by the row just before
// the one the grid stands on: the whole table read, round its end. Target:
// 50 ms of the window's time.
void FindTheNextRowInTheWindow(benchmark::State& state) {
  Bench& bench = Shared();
  QTableView* grid = bench.form->Controls().DBGrid1;
  const std::string text = bench::Serial(kRows / 2);
  bench.form->Find().Open();
  bench.form->Find().Field()->setText(QString::fromStdString(text));
  for (auto _ : state) {
    state.PauseTiming();
    grid->setCurrentIndex(grid->model()->index(kRows / 2 + 1, 0));
    QCoreApplication::processEvents();
    state.ResumeTiming();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QCoreApplication::sendEvent(bench.form.get(), &press);
    QCoreApplication::processEvents();
    if (grid->currentIndex().row() != kRows / 2) state.SkipWithError("the row was not found");
  }
  bench.form->Find().Close();
}
BENCHMARK(FindTheNextRowInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Another workstation stores a row; the window follows it (its file watcher
// fires, it reads what changed, the grid updates). Only the window's own CPU
// time counts, not the other process's.
void FollowAStoreByAnotherWorkstation(benchmark::State& state, bool existing) {
  Bench& bench = Shared();
  reg::DbfTable& table = bench.form->Register.Main();
  double cpu = 0;
  int next = 0;
  for (auto _ : state) {
    char serial[8];
    std::snprintf(serial, sizeof serial, "W%04d", next++ % 10000);
    Process writer(
        {BuiltPath(WRITER_PATH), bench.path, existing ? bench::Serial(kRows - 3) : serial});
    if (writer.Wait() != 0) return state.SkipWithError(writer.err.c_str());
    const double start = ThreadCpuMs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (table.ChangedOnDisk() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    cpu += ThreadCpuMs() - start;
    if (table.ChangedOnDisk()) return state.SkipWithError("the window did not follow the store");
  }
  state.counters["window_cpu_ms_per_store"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(FollowAStoreByAnotherWorkstation, new_serial, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);
BENCHMARK_CAPTURE(FollowAStoreByAnotherWorkstation, existing_serial, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Application application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  shared.reset();
  benchmark::Shutdown();
  return 0;
}
