// Finding trackers among the attached devices.

#include <gtest/gtest.h>

#include "Detection.h"
#include "FakeUsb.h"

namespace {

// One report from the scan callback. The defaulted comparison covers both members, so whole
// vectors can be compared, order included.
struct Seen {
  std::int32_t number;
  std::string usbSerial;
  bool operator==(const Seen&) const = default;
};

// Runs one scan and returns the reports in the order they came. The caller owns lastSerial, so
// what one scan leaves there decides what the next one skips.
std::vector<Seen> Scan(FakeUsb& usb, std::int32_t& lastSerial) {
  std::vector<Seen> seen;
  device::ScanDevices(usb, lastSerial, [&](std::int32_t number, const std::string& serial) {
    EXPECT_EQ(lastSerial, number) << "the number is noted before the tracker is read";
    seen.push_back({number, serial});
  });
  return seen;
}

// Leading spaces and a sign are taken, and reading stops at the first other character: "12AB"
// gives 12, "A123" gives 0.
TEST(Detection, SerialNumbersAreReadAsStrtolDoes) {
  const std::pair<const char*, long> cases[] = {
      {"12345", 12345}, {"00123", 123}, {"  42", 42}, {"+7", 7}, {"-5", -5},
      {"A123", 0},      {"12AB", 12},   {"", 0},      {"0", 0},  {"100000", 100000}};
  for (const auto& [text, number] : cases) EXPECT_EQ(device::SerialNumberOf(text), number) << text;
  EXPECT_EQ(device::FormatSerialNumber(345), "00345");
  EXPECT_EQ(device::FormatSerialNumber(99999), "99999");
}

TEST(Detection, OnlyTrackersWithAUsableNumberAreReported) {
  FakeUsb usb;
  // Only the last entry passes. The others fail by description, which must match in case and
  // trailing space, or by number: "A123" and "0" give 0, and 100000 has six digits.
  usb.devices = {{"FT232R USB UART", "00001"}, {"RUDED OVU", "A123"},   {"ruded ovu", "00002"},
                 {"Vektralis", "0"},           {"RUDED OVU", "100000"}, {"RUDED OVU ", "00003"},
                 {"Vektralis", "00345"}};
  std::int32_t lastSerial = 0;
  EXPECT_EQ(Scan(usb, lastSerial), (std::vector<Seen>{{345, "00345"}}));
  EXPECT_EQ(usb.countCalls, 1);
}

TEST(Detection, TwoTrackersAreBothReportedAndTheKnownOneIsSkipped) {
  FakeUsb usb;
  usb.devices = {{"RUDED OVU", "00345"}, {"Vektralis", "12"}};
  std::int32_t lastSerial = 0;
  EXPECT_EQ(Scan(usb, lastSerial), (std::vector<Seen>{{345, "00345"}, {12, "12"}}));
  EXPECT_EQ(lastSerial, 12);
  // Each number differs from the one the other left behind.
  EXPECT_EQ(Scan(usb, lastSerial), (std::vector<Seen>{{345, "00345"}, {12, "12"}}));

  usb.devices = {{"RUDED OVU", "00345"}};
  // The last number is 12 here, so 345 counts as new once and is skipped on the next scan.
  EXPECT_EQ(Scan(usb, lastSerial).size(), 1u);
  EXPECT_TRUE(Scan(usb, lastSerial).empty()) << "the same tracker is not read twice";
  usb.devices.clear();
  EXPECT_TRUE(Scan(usb, lastSerial).empty());
  EXPECT_EQ(lastSerial, 345) << "unplugging forgets nothing";
}

TEST(Detection, FailedQueries) {
  FakeUsb usb;
  // The two flags are descriptionFails, then serialFails.
  usb.devices = {{"RUDED OVU", "00001", false, true},
                 {"RUDED OVU", "00002"},
                 {"RUDED OVU", "00003", true, false},
                 {"RUDED OVU", "00004"}};
  std::int32_t lastSerial = 0;
  // A failed serial query skips its device; a failed description query ends the scan.
  EXPECT_EQ(Scan(usb, lastSerial), (std::vector<Seen>{{2, "00002"}}));
  usb.countFails = true;
  // Without this reset device 2 would be skipped as known, and an empty result would not show that
  // the failed count ended the scan.
  lastSerial = 0;
  EXPECT_TRUE(Scan(usb, lastSerial).empty());
}

}  // namespace
