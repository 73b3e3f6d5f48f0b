// A whole read and a whole write through the window, against an emulated
// tracker that answers at once, and the command-line companion's write with
// its read-back. Targets: a read under 60 ms, a write under 80 ms, the
// companion's write and read-back at most 2.5 times the window's write.
// Run under umockdev-wrapper (scripts/bench does).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QTest>
#include <filesystem>

#include "Application.h"
#include "Companion.h"
#include "LibFtdiApi.h"
#include "Main.h"
#include "Profile.h"
#include "emulation/UsbEmulation.h"
#include "ui_Main.h"

namespace {

struct Silent : transfer::Speaker {
  void Tone(int, int) override {}
};

struct Bench {
  emulation::UsbTestbed testbed;
  device::LibFtdiApi usb;
  Silent speaker;
  std::string folder;
  std::unique_ptr<TVezIdozForm> form;

  Bench() {
    testbed.Plug();
    std::string pattern = (std::filesystem::temp_directory_path() / "vad-bench-XXXXXX").string();
    folder = std::string(mkdtemp(pattern.data())) + "/";
    FormServices services(usb, folder + "vad.ini", false);
    services.speaker = &speaker;
    form = std::make_unique<TVezIdozForm>(std::move(services));
    form->show();
    form->Controls().LastBases->setEditText(QString::fromStdString(folder + "reg"));
    form->LastBasesExit();
    static_cast<void>(QTest::qWaitForWindowExposed(form.get()));  // the first frame posts the scan
    form->repaint();
    QCoreApplication::sendPostedEvents(form.get());  // detection and the first read
  }
  ~Bench() { std::filesystem::remove_all(folder); }
};

void WholeRead(benchmark::State& state) {
  if (!emulation::UsbTestbed::Available()) return state.SkipWithError("run under umockdev-wrapper");
  Bench bench;
  for (auto _ : state) bench.form->Button1Click();
  if (bench.form->Controls().CommandInfo->text() !=
      QString::fromUtf8("Данные успешно считаны из устройства")) {
    state.SkipWithError("the read did not succeed");
  }
}
BENCHMARK(WholeRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void WholeWrite(benchmark::State& state) {
  if (!emulation::UsbTestbed::Available()) return state.SkipWithError("run under umockdev-wrapper");
  Bench bench;
  for (auto _ : state) bench.form->Button5Click();
  if (bench.form->Controls().CommandInfo->text() !=
      QString::fromUtf8("Данные успешно записаны в устройство")) {
    state.SkipWithError("the write did not succeed");
  }
}
BENCHMARK(WholeWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void WriteAndVerifyFromTheCommandLine(benchmark::State& state) {
  if (!emulation::UsbTestbed::Available()) return state.SkipWithError("run under umockdev-wrapper");
  Bench bench;  // the same tracker, register folder and settings as the window's write
  bench.form->FormDestroy();
  transfer::TrackerConfig profile;
  cli::LoadProfile(bench.folder + "vad.ini", profile, {.defaults = true});
  profile.SetUtf8(transfer::Field::Pin, bench.form->Controls().PIN->text().toStdString());
  cli::BatchRegister reg(bench.folder + "reg");
  const cli::AttachedDevice tracker = cli::AttachedDevices(bench.usb).front();
  cli::TrackerReport outcome;
  for (auto _ : state) outcome = cli::WriteTracker(bench.usb, tracker, profile, &reg);
  if (outcome.exit != cli::kDone) state.SkipWithError("the write or its verification failed");
}
BENCHMARK(WriteAndVerifyFromTheCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Application application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
