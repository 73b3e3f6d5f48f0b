#pragma once
// The link to one tracker for the length of one procedure: open and
// configure, exchange commands, close.

#include <string>

#include "FtdiApi.h"

namespace device {

inline constexpr std::uint16_t kBaudDivisor = 3;  // 1,000,000 baud on the 3 MHz clock
inline constexpr DWORD kReadTimeoutMs = 300;
inline constexpr DWORD kWriteTimeoutMs = 300;
inline constexpr std::uint8_t kLatencyMs = 1;

class Transport {
 public:
  explicit Transport(FtdiApi& api) : api_(api) {}

  // The USB serial-number string of the tracker to talk to; empty: the
  // first device, when it carries a tracker's description.
  void SetTrackerSerial(std::string usbSerial) { trackerSerial_ = std::move(usbSerial); }

  // How long a read waits for its bytes; kReadTimeoutMs unless a test,
  // whose trackers answer at once or never, asks for less.
  void SetReadTimeout(DWORD ms) { readTimeoutMs_ = ms; }

  // Opens the tracker and sets up the line; false leaves nothing open.
  bool OpenPort();
  void PurgePort();
  // Writes exactly the bytes of CommandText.
  void SendCommand();
  // Reads up to n bytes into buffer; IoCount tells how many came.
  void ReadReply(char* buffer, DWORD n);
  void ClosePort();

  // One exchange: CommandText becomes command, both buffers are emptied, the
  // command is sent and up to n reply bytes are read. Returns what arrived;
  // the step succeeded when that is n bytes.
  std::string Exchange(std::string command, DWORD n);

  FT_HANDLE PortHandle = nullptr;
  DWORD IoCount = 0;
  std::string CommandText;

 private:
  bool FirstDeviceIsTracker();

  FtdiApi& api_;
  std::string trackerSerial_;
  DWORD readTimeoutMs_ = kReadTimeoutMs;
};

}  // namespace device
