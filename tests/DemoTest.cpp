// The demo as an installer tries it: the utility with the real sound output,
// trackers on the emulated bus, and the second tracker, never configured,
// plugged in from the demo's own window.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "DemoBench.h"
#include "LibFtdiApi.h"
#include "Main.h"
#include "TempDir.h"
#include "ui_Main.h"

namespace {

TEST(Demo, TheSecondTrackerIsReadAndTheUtilityLivesOn) {
  if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
  TempDir dir;
  emulation::UsbTestbed testbed;
  DemoBench bench(testbed);
  device::LibFtdiApi usb;
  TVezIdozForm form{FormServices(usb, dir / "vad.ini")};  // its own ALSA speaker
  form.show();
  bench.show();
  const auto status = [&] { return form.Controls().CommandInfo->text(); };

  ASSERT_TRUE(QTest::qWaitFor([&] {
    return status() == QString::fromUtf8("Данные успешно считаны из устройства");
  })) << status().toStdString();
  bench.UnplugButton()->click();
  bench.PlugButton()->click();
  // The not-configured read ends with tones, played by the real speaker.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return status() == QString::fromUtf8(
                           "Устройство не настроено. Заполните пустые поля и нажмите кнопку "
                           "\"Установить\"");
  })) << status().toStdString();
  EXPECT_EQ(form.Controls().SerNum->text(), "00777");

  // And the utility goes on: the next write is refused for the empty PIN, not crashed.
  form.Button5Click();
  EXPECT_FALSE(status().isEmpty());
}

}  // namespace
