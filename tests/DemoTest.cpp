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

// What the utility wrote to a demo tracker is there at the next run, in
// the demo's memory file, whether the tracker was plugged in or out at the
// end; each its own.
TEST(Demo, TheTrackersRememberWhatWasWrittenToThemFromOneRunToTheNext) {
  if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
  TempDir dir;
  const std::string memory = dir / "demo-trackers.ini";
  {
    emulation::UsbTestbed testbed;
    DemoBench bench(testbed, memory);
    bench.Device(DemoBench::kConfigured)->Update([](emulation::TrackerFirmware& firmware) {
      firmware.memory.address = "198.51.100.42";
      firmware.memory.apn = "\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2";  // Windows-1251
    });
    bench.Button(DemoBench::kNew)->click();
    bench.Device(DemoBench::kNew)->Update([](emulation::TrackerFirmware& firmware) {
      firmware.memory.rate = 77;
    });
    bench.Button(DemoBench::kNew)->click();  // unplugged before the end
  }
  emulation::UsbTestbed testbed;
  DemoBench bench(testbed, memory);
  const emulation::TrackerMemory kept = bench.Device(DemoBench::kConfigured)->Memory();
  EXPECT_EQ(kept.address, "198.51.100.42");
  EXPECT_EQ(kept.apn, "\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2");
  bench.Button(DemoBench::kNew)->click();
  EXPECT_EQ(bench.Device(DemoBench::kNew)->Memory().rate, 77);
  EXPECT_EQ(bench.Device(DemoBench::kNew)->Memory().address, "198.51.100.20") << "its own";
}

// A memory file spoilt by hand costs the tracker that value alone.
TEST(Demo, AValueSpoiltInTheMemoryFileIsTheTrackersOwnAgain) {
  if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
  TempDir dir;
  const std::string memory = dir / "demo-trackers.ini";
  emulation::UsbTestbed testbed;
  std::string address;
  {
    DemoBench fresh(testbed, "");
    address = fresh.Device(DemoBench::kConfigured)->Memory().address;
  }
  WriteFile(memory, "[00345]\nAddress=3z\nPort=0x\nApn=696e74\n");
  DemoBench bench(testbed, memory);
  const emulation::TrackerMemory kept = bench.Device(DemoBench::kConfigured)->Memory();
  EXPECT_EQ(kept.address, address);
  EXPECT_EQ(kept.apn, "int");
}

}  // namespace
