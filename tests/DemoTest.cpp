// The demo as an installer tries it: the utility with the real sound output,
// trackers on the emulated bus, and the second tracker, never configured,
// plugged in from the demo's own window.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "DemoBench.h"
#include "LibFtdiApi.h"
#include "Main.h"
#include "TempDir.h"
#include "ui_Main.h"

namespace {

// Each order in which an installer may press the bench's buttons: the
// second tracker plugged after the first was unplugged, or while it is still
// attached. Either way the new tracker is read at once; with both attached,
// both are read in turn and the one listed last stays shown.
TEST(Demo, TheSecondTrackerIsReadWhicheverButtonComesFirst) {
  if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
  const QString read = QString::fromUtf8("Данные успешно считаны из устройства");
  const QString notConfigured = QString::fromUtf8(
      "Устройство не настроено. Заполните пустые поля и нажмите кнопку \"Установить\"");
  for (const bool unplugFirst : {true, false}) {
    SCOPED_TRACE(unplugFirst ? "unplug, then plug" : "plug while the first is attached");
    TempDir dir;
    emulation::UsbTestbed testbed;
    DemoBench bench(testbed);
    device::LibFtdiApi usb;
    TVezIdozForm form{FormServices(usb, dir / "vad.ini")};  // its own ALSA speaker
    form.show();
    bench.show();
    const auto status = [&] { return form.Controls().CommandInfo->text(); };
    const auto serial = [&] { return form.Controls().SerNum->text(); };

    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == read; })) << status().toStdString();
    EXPECT_EQ(serial(), "00345");
    if (unplugFirst) bench.Button(DemoBench::kConfigured)->click();
    bench.Button(DemoBench::kNew)->click();
    // The new tracker hears the whole read.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      const auto heard = bench.Device(DemoBench::kNew)->Commands();
      return std::find(heard.begin(), heard.end(), "FL_GET_NDIST$") != heard.end();
    }));
    const QString last = unplugFirst ? notConfigured : read;
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == last; })) << status().toStdString();
    EXPECT_EQ(serial(), unplugFirst ? "00777" : "00345");

    // And the utility goes on: a write is refused for the empty PIN, not crashed.
    if (unplugFirst) {
      form.Button5Click();
      EXPECT_EQ(status(), QString::fromUtf8("Пожалуйста, введите PIN-код"));

      // The buttons plug and unplug as often as wanted: the first tracker
      // comes back with what it held, and is read again.
      bench.Button(DemoBench::kNew)->click();
      bench.Button(DemoBench::kConfigured)->click();
      EXPECT_EQ(bench.Button(DemoBench::kConfigured)->text(),
                QString::fromUtf8("Отключить трекер 00345"));
      EXPECT_TRUE(QTest::qWaitFor([&] { return serial() == "00345" && status() == read; }))
          << status().toStdString();
      EXPECT_EQ(form.Controls().ip->text(), "203.0.113.5");
    }
  }
}

}  // namespace
