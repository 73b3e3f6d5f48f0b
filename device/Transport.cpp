/*
 * Carries commands and replies between the program and one tracker over an FtdiApi. OpenPort must
 * succeed first, since the other steps work on the PortHandle it fills; Exchange may then run
 * repeatedly, and ClosePort ends the session. CommandText and IoCount are shared by the steps, so
 * each exchange overwrites the last one's.
 */
#include "Transport.h"

#include "Detection.h"

namespace device {

// With no tracker detected, the first device only when it is a tracker: a
// foreign adapter is never opened, which would take it from its driver.
bool Transport::FirstDeviceIsTracker() {
  const std::optional<std::string> description = DescriptionAt(api_, 0);
  return description && IsTrackerDescription(description->c_str());
}

bool Transport::OpenPort() {
  if (trackerSerial_.empty() && !FirstDeviceIsTracker()) return false;
  const FT_STATUS opened = trackerSerial_.empty()
                               ? api_.FT_Open(0, &PortHandle)
                               : api_.FT_OpenBySerialNumber(trackerSerial_.c_str(),
                                                            IsTrackerDescription, &PortHandle);
  if (opened != FT_OK) return false;

  const bool configured =
      api_.FT_SetDivisor(PortHandle, kBaudDivisor) == FT_OK &&
      api_.FT_SetTimeouts(PortHandle, readTimeoutMs_, kWriteTimeoutMs) == FT_OK &&
      api_.FT_SetDataCharacteristics(PortHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE) ==
          FT_OK &&
      api_.FT_SetFlowControl(PortHandle, FT_FLOW_NONE, 0, 0) == FT_OK &&
      api_.FT_SetLatencyTimer(PortHandle, kLatencyMs) == FT_OK;
  // The chain above stops at the first setting that fails, when the device is already open and has
  // to be released.
  if (!configured) ClosePort();
  return configured;
}

void Transport::PurgePort() {
  api_.FT_Purge(PortHandle, FT_PURGE_RX | FT_PURGE_TX);
}

void Transport::SendCommand() {
  IoCount = 0;
  api_.FT_Write(PortHandle, CommandText.data(), static_cast<DWORD>(CommandText.size()), &IoCount);
}

void Transport::ReadReply(char* buffer, DWORD n) {
  // Without this, a read that stores no count would leave the number of bytes written, which
  // Exchange would take for reply bytes.
  IoCount = 0;
  api_.FT_Read(PortHandle, buffer, n, &IoCount);
}

void Transport::ClosePort() {
  api_.FT_ResetDevice(PortHandle);
  api_.FT_Close(PortHandle);
}

std::string Transport::Exchange(std::string command, DWORD n) {
  CommandText = std::move(command);
  // Bytes of an earlier, late reply would otherwise be read as the start of this one.
  PurgePort();
  SendCommand();
  std::string reply(n, '\0');
  ReadReply(reply.data(), n);
  // Cuts off the zero filler: with n = 10 and 4 bytes received, the reply is 4 long.
  reply.resize(IoCount <= n ? IoCount : n);
  return reply;
}

}  // namespace device
