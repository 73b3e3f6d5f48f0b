#pragma once
// FTDI FT232R devices on an emulated USB bus (umockdev), each optionally with
// a tracker behind it. The code under test uses the real libusb, libftdi1 and
// libudev; the test process must start with umockdev's preload library
// (umockdev-wrapper).

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TrackerFirmware.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace emulation {

struct DeviceKind {
  std::string product = "RUDED OVU";
  std::string serial = "00345";
  std::uint16_t productId = 0x6001;
  bool tracker = true;        // false: an FTDI device that never answers
  int stalledRequest = -1;    // an FTDI vendor request the chip refuses
  bool productString = true;  // false: the device has no product string at all
};

struct VendorRequest {
  std::uint8_t request;
  std::uint16_t value, index;
  bool operator==(const VendorRequest&) const = default;
};

// FTDI vendor request numbers, as they appear in the log.
inline constexpr std::uint8_t kRequestReset = 0x00;
inline constexpr std::uint8_t kRequestFlowControl = 0x02;
inline constexpr std::uint8_t kRequestBaudRate = 0x03;
inline constexpr std::uint8_t kRequestLineProperties = 0x04;
inline constexpr std::uint8_t kRequestLatencyTimer = 0x09;
// Values of the reset request: 1 empties what the host sent, 2 what it has yet to read.
inline constexpr std::uint16_t kPurgeFromHost = 1;
inline constexpr std::uint16_t kPurgeToHost = 2;

class EmulatedDevice {
 public:
  EmulatedDevice(UMockdevTestbed* testbed, int devnum, DeviceKind kind);
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  const std::string& SysPath() const { return sysPath_; }
  const std::string& DevNode() const { return devNode_; }
  int Devnum() const { return devnum_; }
  bool Unplugged() const;

  // Every FTDI vendor request and every byte the host sent, in order.
  std::vector<VendorRequest> Requests() const;
  std::string Received() const;
  // The received bytes split into commands, each ending with "$".
  std::vector<std::string> Commands() const;
  void ClearLog();

  // The tracker's state, changed and read under the device's lock.
  void Update(const std::function<void(TrackerFirmware&)>& change);
  TrackerMemory Memory() const;
  void SetFault(const std::string& command, Fault fault);
  // Late replies the tracker has yet to send.
  int LateRepliesPending() const;

  // The cable is pulled: from now on every request fails.
  void MarkUnplugged();

  // Called on the testbed's thread for each ioctl on the device node.
  void HandleIoctl(UMockdevIoctlClient* client);

 private:
  int Control(const std::uint8_t* setup, std::uint8_t* data, int length);
  void Consume(const std::uint8_t* data, int length);
  void FillBulkIn(void* urb);
  void LatencyExpired();
  void DeliverLate(std::string bytes);
  // Called with the lock held.
  void Disconnect();
  void ReapInto(void* data);

  UMockdevTestbed* testbed_;
  DeviceKind kind_;
  std::string sysPath_, devNode_;
  int devnum_;
  void* handler_ = nullptr;

  mutable std::mutex lock_;
  TrackerFirmware firmware_;
  std::vector<VendorRequest> requests_;
  std::string received_, pendingCommand_, toHost_;
  unsigned latencyMs_ = 16;
  int latePending_ = 0;
  bool unplugged_ = false;
  std::vector<void*> done_;       // URBs ready to reap
  std::vector<void*> pendingIn_;  // bulk IN URBs waiting for data or the latency timer
};

class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // Whether this process runs with the emulation's preload library.
  static bool Available();
  // For a program of its own: returns when the emulation is available, and
  // otherwise starts the program again under umockdev-wrapper (returning
  // only when that cannot be done, having said why).
  static void RunUnderEmulation(int argc, char** argv);

  // Plugs a device in; udev reports it added.
  EmulatedDevice& Plug(DeviceKind kind = {});
  // Pulls it out; udev reports it removed. What it kept can be looked at
  // until its address is given to another plug (126 plugs later at least).
  void Unplug(EmulatedDevice& device);

 private:
  UMockdevTestbed* testbed_;
  int lastDevnum_ = 1;
  std::list<std::unique_ptr<EmulatedDevice>> devices_;
};

}  // namespace emulation
