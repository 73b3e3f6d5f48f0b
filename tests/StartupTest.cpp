// The real utility started as a user starts it, under a virtual X server,
// with a tracker on the emulated bus: what is on the screen when the
// start-up read begins, and what the process has loaded by then.
//   startup_test   (under xvfb-run and umockdev-wrapper)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "ProcessRun.h"
#include "Register.h"
#include "TempDir.h"
#include "WindowProbe.h"
#include "emulation/UsbEmulation.h"

namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A tracker on the emulated bus, the X server looked at, and a copy of the
// utility in a folder of its own (its settings go beside it).
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
    ASSERT_TRUE(probe.Connected()) << "no X server: run under xvfb-run";
    testbed = std::make_unique<emulation::UsbTestbed>();
    tracker = &testbed->Plug();
    std::filesystem::copy_file(BuiltPath(VAD_UTILITY_PATH), program);
  }

  WindowProbe probe;
  std::unique_ptr<emulation::UsbTestbed> testbed;
  emulation::EmulatedDevice* tracker = nullptr;
  TempDir dir;
  const std::string program = dir / "vad-orador";
};

TEST_F(StartUp, TheWindowIsPaintedBeforeTheFirstCommandAndLoadsNoDecoderOrSoundLibrary) {
  // The tracker never answers: the read then takes seconds, with the window
  // showing whatever it painted before the read began.
  tracker->SetFault("FL_READ_VERSION", emulation::Fault{emulation::FaultKind::NoReply});
  Process utility({program}, {"HOME=" + dir.Folder()});
  ASSERT_GT(utility.Pid(), 0);

  ASSERT_TRUE(WaitFor([&] { return !tracker->Commands().empty(); }, 20s))
      << "the tracker was never asked";
  const xcb_window_t window = probe.ViewableWindowOf(utility.Pid());
  ASSERT_NE(window, XCB_NONE) << "the window is not on the screen as the read begins";
  EXPECT_TRUE(probe.Painted(window)) << "the window is black as the read begins";

  std::ifstream maps("/proc/" + std::to_string(utility.Pid()) + "/maps");
  std::stringstream loaded;
  loaded << maps.rdbuf();
  EXPECT_EQ(loaded.str().find("/imageformats/"), std::string::npos) << "an image plugin is loaded";
  EXPECT_EQ(loaded.str().find("libasound"), std::string::npos) << "ALSA is loaded before any tone";
}

// Runs an X tool to its end, without the preloads this test runs under (the
// sanitizer's would report the tool's own leaks); whether it ended well.
bool RunToEnd(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/bin/env", "-u", "LD_PRELOAD"});
  return Process(argv).WaitFor(20s) == 0;
}

// The utility under a file-size limit (a quota, a login limit): the store
// that would pass it is reported in the error box, the register keeps its
// bytes, and the utility lives on. «Установить» is pressed with the mouse
// once the tracker has been read.
TEST_F(StartUp, AStorePastAFileSizeLimitIsReportedAndTheRegisterKept) {
  // A register larger than any other file the utility writes, so that only
  // the store meets the limit.
  const std::string table = dir / "reg.dbf", shortTable = dir / "reg-srv.DBF";
  {
    reg::Register tables(table);
    tables.Open();
    for (int i = 0; i < 50; ++i) {
      reg::TrackerRow row;
      row["SERNUM"] = std::to_string(50000 + i);
      row["PASSWORD"] = "pass";
      tables.Store(row);
    }
  }
  WriteFile(dir / "vad-orador.ini", "[FILE]\nNumLast=1\nLast000=" + table + "\nLastIndex=0\n");
  const std::string tableBefore = ReadFile(table), shortBefore = ReadFile(shortTable);

  Process utility({"/usr/bin/prlimit", "--fsize=" + std::to_string(tableBefore.size()), program},
                  {"HOME=" + dir.Folder()});
  ASSERT_GT(utility.Pid(), 0);
  // The start-up read ends with the distance setting.
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto sent = tracker->Commands();
        return !sent.empty() && sent.back() == "FL_GET_NDIST$";
      },
      20s))
      << "the tracker was never read";
  const xcb_window_t window = probe.ViewableWindowOf(utility.Pid());
  ASSERT_NE(window, XCB_NONE);

  probe.WatchMaps();
  tracker->ClearLog();
  ASSERT_TRUE(RunToEnd({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(window), "144",
                        "376", "click", "1"}));
  const xcb_window_t box = probe.WaitForMap(utility.Pid(), std::chrono::steady_clock::now() + 20s,
                                            std::string("VAD orador ") + VAD_VERSION);
  ASSERT_NE(box, XCB_NONE) << "no error box; the utility is "
                           << (utility.Running() ? "running" : "gone");
  EXPECT_FALSE(tracker->Commands().empty()) << "the tracker was not written";
  ASSERT_TRUE(RunToEnd({"/usr/bin/xdotool", "key", "Return"}));
  EXPECT_TRUE(probe.WaitForUnmap(box, std::chrono::steady_clock::now() + 20s))
      << "Enter left the error box open";
  EXPECT_TRUE(utility.Running()) << "the utility is gone after the error box";

  EXPECT_EQ(ReadFile(table), tableBefore) << "the register changed";
  EXPECT_EQ(ReadFile(shortTable), shortBefore) << "the register's short table changed";
  kill(utility.Pid(), SIGTERM);
  EXPECT_EQ(utility.WaitFor(20s), 0) << utility.err;
}

}  // namespace

namespace {

// Started where no display answers (none named, or one that is gone, as
// after an ssh -X session ends): said in Russian, ended as a refusal.
TEST(NoDisplay, IsSaidAndEndsTheProgramWithStatusOne) {
  TempDir dir;
  const std::string program = dir / "vad-orador";
  std::filesystem::copy_file(BuiltPath(VAD_UTILITY_PATH), program);
  for (const std::string display : {"", ":97"}) {
    SCOPED_TRACE("DISPLAY=" + display);
    std::vector<std::string> argv = {"/usr/bin/env",    "-u", "QT_QPA_PLATFORM", "-u",
                                     "WAYLAND_DISPLAY", "-u", "DISPLAY"};
    if (!display.empty()) argv.push_back("DISPLAY=" + display);
    argv.push_back(program);
    Process utility(argv, {"HOME=" + dir.Folder()});
    EXPECT_EQ(utility.WaitFor(std::chrono::seconds(20)), 1) << utility.err;
    EXPECT_NE(utility.err.find("нет дисплея"), std::string::npos) << utility.err;
  }
}

}  // namespace
