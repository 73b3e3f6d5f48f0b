// The link to a tracker through the real libftdi1 and libudev, against
// emulated FTDI devices on an emulated USB bus.

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>

#include "Detection.h"
#include "FormFixture.h"
#include "LibFtdiApi.h"
#include "SpyApi.h"
#include "Transport.h"
#include "emulation/UsbEmulation.h"

namespace {

using emulation::DeviceKind;
using emulation::EmulatedDevice;
using emulation::Fault;
using emulation::FaultKind;
using emulation::VendorRequest;

// Each test drives a link whose library calls pass through a recording spy to the real USB
// wrapper, and so to devices emulated on a bus built afresh for that test. Results can thus be
// checked from two sides: the calls the link made, in the spy, and the requests and bytes that
// reached a device. A typical test plugs a device, sets the serial, opens the port, exchanges
// commands and closes it again. The serial has to be set before opening, since it decides which
// device is taken.
class UsbLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from here with testbed still null. The test body then does not run, which
    // is why the bodies use testbed without checking it.
    if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
    testbed = std::make_unique<emulation::UsbTestbed>();
  }

  static int CountRequests(const EmulatedDevice& device, VendorRequest wanted) {
    int n = 0;
    // A request counts only when it equals the wanted one as a whole, so a purge of the other
    // direction is not counted.
    for (const VendorRequest& request : device.Requests()) n += request == wanted;
    return n;
  }

  // The order of these members matters: spy refers to usb and link to spy, so each must be built
  // after the one it uses. Destruction runs the other way, so the link goes first and the bus
  // last.
  std::unique_ptr<emulation::UsbTestbed> testbed;
  device::LibFtdiApi usb;
  SpyApi spy{usb};
  device::Transport link{spy};
};

TEST_F(UsbLink, OpeningConfiguresTheLine) {
  EmulatedDevice& tracker = testbed->Plug();
  link.SetTrackerSerial("00345");
  ASSERT_TRUE(link.OpenPort());
  EXPECT_EQ(spy.calls, (std::vector<std::string>{"FT_OpenBySerialNumber", "FT_SetDivisor",
                                                 "FT_SetTimeouts", "FT_SetDataCharacteristics",
                                                 "FT_SetFlowControl", "FT_SetLatencyTimer"}));
  std::vector<VendorRequest> requests = tracker.Requests();
  ASSERT_GE(requests.size(), 4u);
  // Only the last four requests are compared, as the library sends its own while opening. With
  // seven logged, the first three are dropped; the size check above keeps end() - 4 inside the
  // vector.
  requests.erase(requests.begin(), requests.end() - 4);
  EXPECT_EQ(requests, (std::vector<VendorRequest>{
                          {emulation::kRequestBaudRate, 0x0003, 0x0000},        // 1,000,000 baud
                          {emulation::kRequestLineProperties, 0x0008, 0x0001},  // 8N1
                          {emulation::kRequestFlowControl, 0x0000, 0x0001},     // none
                          {emulation::kRequestLatencyTimer, 0x0001, 0x0001}}));
  link.ClosePort();
  EXPECT_EQ(std::vector<std::string>(spy.calls.end() - 2, spy.calls.end()),
            (std::vector<std::string>{"FT_ResetDevice", "FT_Close"}));
}

TEST_F(UsbLink, EachExchangePurgesThenPutsExactlyTheCommandOnTheWire) {
  EmulatedDevice& tracker = testbed->Plug();
  link.SetTrackerSerial("00345");
  ASSERT_TRUE(link.OpenPort());
  // Requests made by opening would otherwise enter the purge counts below.
  tracker.ClearLog();

  const std::string version = link.Exchange("FL_READ_VERSION$", 10);
  EXPECT_EQ(link.IoCount, 10u);
  EXPECT_EQ(version, tracker.Memory().version);
  // The length is given because a plain literal would end at the zero byte: 14 characters would be
  // left, without the closing $.
  const std::string sms("GSM_SET_SMS,1,\0$", 16);  // a zero byte inside the command
  EXPECT_EQ(link.Exchange(sms, 6), "SET_OK");
  EXPECT_EQ(link.Exchange("GSM_GET_PIN$", 4), "1234");

  EXPECT_EQ(tracker.Received(), "FL_READ_VERSION$" + sms + "GSM_GET_PIN$");
  EXPECT_EQ(CountRequests(tracker, {emulation::kRequestReset, emulation::kPurgeToHost, 1}), 3);
  EXPECT_EQ(CountRequests(tracker, {emulation::kRequestReset, emulation::kPurgeFromHost, 1}), 3);
  // One FT_Purge call covers both directions: three exchanges make three calls but six purge
  // requests on the device.
  EXPECT_EQ(spy.Count("FT_Purge"), 3);
  link.ClosePort();
}

TEST_F(UsbLink, ShortAndLateRepliesGiveUpAtTheReadTimeOut) {
  // The time-out's length is not what is tried here (the window's test of
  // the real 300 ms is): a short one the late reply comes after.
  using namespace std::chrono_literals;
  EmulatedDevice& tracker = testbed->Plug();
  tracker.SetFault("FL_READ_VERSION", Fault{FaultKind::ShortReply, 1});
  tracker.SetFault("GSM_GET_APN", Fault{FaultKind::LateReply, 1, {}, 100ms});
  link.SetTrackerSerial("00345");
  // Set before opening, because OpenPort is what hands the time-out to the library. The 100 ms
  // reply therefore comes well after the 30 ms read has given up.
  link.SetReadTimeout(30);
  ASSERT_TRUE(link.OpenPort());

  EXPECT_EQ(spy.readTimeouts, std::vector<device::DWORD>{30}) << "the read waits as long as asked";
  // Ten bytes are asked for and nine come: the exchange returns what arrived, and IoCount tells
  // the caller that it is short.
  EXPECT_EQ(link.Exchange("FL_READ_VERSION$", 10).size(), 9u);
  EXPECT_EQ(link.IoCount, 9u);

  EXPECT_EQ(link.Exchange("GSM_GET_APN$", 80).size(), 0u);
  // The late reply arrives now, between two exchanges.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tracker.LateRepliesPending() == 0; }));
  EXPECT_EQ(link.Exchange("GSM_GET_PIN$", 4), "1234") << "left-overs are purged";
  link.ClosePort();
}

TEST_F(UsbLink, NoDeviceOpensNothingAndClosesNothing) {
  EXPECT_FALSE(link.OpenPort());
  link.SetTrackerSerial("00345");
  EXPECT_FALSE(link.OpenPort());
  // Without an opened handle there is nothing to reset or close, with or without a serial set.
  EXPECT_EQ(spy.Count("FT_ResetDevice") + spy.Count("FT_Close"), 0);
}

TEST_F(UsbLink, ARefusedConfigurationStepResetsAndCloses) {
  DeviceKind kind;
  // The latency timer is the last step of opening, so the device is already open and otherwise
  // configured when this refusal comes.
  kind.stalledRequest = emulation::kRequestLatencyTimer;
  testbed->Plug(kind);
  link.SetTrackerSerial("00345");
  EXPECT_FALSE(link.OpenPort());
  EXPECT_EQ(std::vector<std::string>(spy.calls.end() - 3, spy.calls.end()),
            (std::vector<std::string>{"FT_SetLatencyTimer", "FT_ResetDevice", "FT_Close"}));
}

TEST_F(UsbLink, ADeviceWithoutAProductStringIsSkippedLikeAnyForeignOne) {
  testbed->Plug({"RUDED OVU", "00345"});
  DeviceKind nameless{"", "A1B2C3", 0x6001, false};
  nameless.productString = false;
  EmulatedDevice& other = testbed->Plug(nameless);  // listed first

  // Filled with "x" so that the empty string expected below proves the call wrote to the buffer.
  char description[device::kListBufferSize] = "x";
  ASSERT_EQ(
      usb.FT_ListDevices(0, description, device::FT_LIST_BY_INDEX | device::FT_OPEN_BY_DESCRIPTION),
      device::FT_OK);
  EXPECT_STREQ(description, "");
  std::int32_t lastSerial = 0;
  std::vector<std::string> found;
  device::ScanDevices(usb, lastSerial,
                      [&](std::int32_t, const std::string& serial) { found.push_back(serial); });
  EXPECT_EQ(found, std::vector<std::string>{"00345"});
  EXPECT_EQ(other.Received(), "");
}

TEST_F(UsbLink, TheDetectedTrackerIsOpenedNotTheFirstDevice) {
  // The bus lists the device plugged in last first.
  EmulatedDevice& tracker = testbed->Plug({"Vektralis", "00345", 0x6015});
  EmulatedDevice& custom = testbed->Plug({"RUDED OVU", "00777", 0xE0E0});
  EmulatedDevice& other = testbed->Plug({"FT232R USB UART", "A50285BI", 0x6001, false});

  char description[device::kListBufferSize];
  ASSERT_EQ(
      usb.FT_ListDevices(0, description, device::FT_LIST_BY_INDEX | device::FT_OPEN_BY_DESCRIPTION),
      device::FT_OK);
  // Were the foreign device not first, the checks below would pass even for a link that simply
  // opened the first device.
  ASSERT_STREQ(description, "FT232R USB UART") << "the foreign device must be listed first";

  std::int32_t lastSerial = 0;
  std::vector<std::string> found;
  device::ScanDevices(usb, lastSerial, [&](std::int32_t, const std::string& serial) {
    // Recorded before the ASSERT, which on failure leaves only this lambda and not the test. The
    // link opens and closes the device while the scan is still under way.
    found.push_back(serial);
    link.SetTrackerSerial(serial);
    ASSERT_TRUE(link.OpenPort());
    EXPECT_EQ(link.Exchange("GSM_GET_PIN$", 4), "1234");
    link.ClosePort();
  });
  // The reverse of the plugging order, with the foreign device left out.
  EXPECT_EQ(found, (std::vector<std::string>{"00777", "00345"}));
  EXPECT_EQ(other.Received(), "");
  EXPECT_EQ(tracker.Received(), "GSM_GET_PIN$");
  EXPECT_EQ(custom.Received(), "GSM_GET_PIN$");

  // Without a detected tracker, a foreign first device is not opened.
  link.SetTrackerSerial("");
  // Refused although two trackers stand further down the list: without a serial, only the first
  // entry is considered.
  EXPECT_FALSE(link.OpenPort());
  EXPECT_EQ(other.Received(), "");
}

TEST_F(UsbLink, WithNoTrackerDetectedOnlyATrackerFirstInTheListIsOpened) {
  // A foreign adapter alone: nothing is opened, claimed or sent.
  EmulatedDevice& other = testbed->Plug({"FT232R USB UART", "A50285BI", 0x6001, false});
  link.SetTrackerSerial("");
  EXPECT_FALSE(link.OpenPort());
  EXPECT_EQ(other.Received(), "");
  // A tracker listed first is opened, as the read button expects.
  EmulatedDevice& tracker = testbed->Plug({"Vektralis", "00345", 0x6015});
  // The serial is still empty; only the list has changed, with the tracker now ahead of the
  // adapter.
  ASSERT_TRUE(link.OpenPort());
  EXPECT_EQ(link.Exchange("GSM_GET_PIN$", 4), "1234");
  link.ClosePort();
  EXPECT_EQ(tracker.Received(), "GSM_GET_PIN$");
  EXPECT_EQ(other.Received(), "");
}

TEST_F(UsbLink, AForeignAdapterCarryingATrackersSerialStringIsNotOpened) {
  EmulatedDevice& other = testbed->Plug({"FT232R USB UART", "00345", 0x6001, false});
  link.SetTrackerSerial("00345");
  EXPECT_FALSE(link.OpenPort());
  // Stricter than an empty Received(), since even a configuration request would show here.
  EXPECT_TRUE(other.Requests().empty()) << "not claimed, not configured";
  // The tracker of that serial string, plugged beside it, is the one opened.
  EmulatedDevice& tracker = testbed->Plug({"RUDED OVU", "00345"});
  ASSERT_TRUE(link.OpenPort());
  EXPECT_EQ(link.Exchange("GSM_GET_PIN$", 4), "1234");
  link.ClosePort();
  EXPECT_EQ(tracker.Received(), "GSM_GET_PIN$");
  EXPECT_EQ(other.Received(), "");
}

TEST_F(UsbLink, UnpluggedInTheMiddleOfAnExchange) {
  EmulatedDevice& tracker = testbed->Plug();
  tracker.SetFault("GSM_GET_APN", Fault{FaultKind::Unplug});
  link.SetTrackerSerial("00345");
  ASSERT_TRUE(link.OpenPort());
  // The device vanishes on getting this command, so the exchange ends with an empty reply.
  EXPECT_EQ(link.Exchange("GSM_GET_APN$", 80).size(), 0u);
  link.ClosePort();
  testbed->Unplug(tracker);
  EXPECT_FALSE(link.OpenPort());
}

using Hotplug = UsbLink;

TEST_F(Hotplug, EachUdevEventRunsOneScan) {
  TVezIdozForm form(FormServices(spy, "/nonexistent/vad-orador-test.ini"));
  form.show();
  // Each scan asks for the device count once, so counting those calls counts scans.
  auto scans = [this] { return spy.Count("FT_ListDevices(count)"); };
  // The scan that follows showing the form must be over before the plug, or it could be taken for
  // the plug's own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return scans() == 1; }));

  // The plug's event is in the monitor's socket when Plug returns: the
  // socket read and what it posted handled, every scan it causes has run.
  EmulatedDevice& tracker = testbed->Plug();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(&form);
  EXPECT_EQ(scans(), 2) << "one event, one scan";
  EXPECT_EQ(form.Controls().SerNum->text(), "00345");
  // The field keeps the leading zeros of the serial, while LastSerial holds it as a number.
  EXPECT_EQ(form.LastSerial, 345);

  testbed->Unplug(tracker);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scans() == 3; }));
  // The scan after unplugging finds no tracker, yet the last serial stays on display.
  EXPECT_EQ(form.Controls().SerNum->text(), "00345");
}

}  // namespace
