// The real utility started as a user starts it, under a virtual X server,
// with a tracker on the emulated bus: what is on the screen when the
// start-up read begins, and what the process has loaded by then.
//   startup_test   (under xvfb-run and umockdev-wrapper)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ProcessRun.h"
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

TEST(StartUp, TheWindowIsPaintedBeforeTheFirstCommandAndLoadsNoDecoderOrSoundLibrary) {
  if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
  WindowProbe probe;
  ASSERT_TRUE(probe.Connected()) << "no X server: run under xvfb-run";
  emulation::UsbTestbed testbed;
  emulation::EmulatedDevice& tracker = testbed.Plug();
  // The tracker never answers: the read then takes seconds, with the window
  // showing whatever it painted before the read began.
  tracker.SetFault("FL_READ_VERSION", emulation::Fault{emulation::FaultKind::NoReply});

  TempDir dir;  // the settings go beside the program
  const std::string program = dir / "vad-orador";
  std::filesystem::copy_file(VAD_UTILITY_PATH, program);
  Process utility({program}, {"HOME=" + dir.Folder()});
  ASSERT_GT(utility.Pid(), 0);

  ASSERT_TRUE(WaitFor([&] { return !tracker.Commands().empty(); }, 20s))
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

}  // namespace
