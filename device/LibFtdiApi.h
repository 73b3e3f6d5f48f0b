/*
 * Declares the libftdi1 form of the bridge interface. The class has no fields, because the state
 * of an open device hangs on its FT_HANDLE. A caller gets a handle from one of the two open calls,
 * passes it to the calls that take one, and gives it up with FT_Close.
 */
#pragma once
// The bridge operations on libftdi1, for real trackers on the USB bus.

#include "FtdiApi.h"

namespace device {

// Destroying this object closes no device; every handle it opened needs its own FT_Close.
class LibFtdiApi : public FtdiApi {
 public:
  FT_STATUS FT_ListDevices(DWORD* count, DWORD flags) override;
  FT_STATUS FT_ListDevices(DWORD index, char* buffer, DWORD flags) override;
  FT_STATUS FT_Open(int index, FT_HANDLE* handle) override;
  // On failure the handle is left unwritten, so check the status before using it.
  FT_STATUS FT_OpenBySerialNumber(const char* serial, DescriptionFilter accept,
                                  FT_HANDLE* handle) override;
  FT_STATUS FT_SetDivisor(FT_HANDLE handle, std::uint16_t divisor) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) override;
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                      std::uint8_t stopBits, std::uint8_t parity) override;
  FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon,
                              std::uint8_t xoff) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override;
  FT_STATUS FT_Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* data, DWORD size, DWORD* received) override;
  FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
};

}  // namespace device
