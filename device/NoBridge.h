/*
 * Answers each bridge call at once with a fixed status and touches no hardware. Counting succeeds
 * with 0, so a scan such as ScanDevices ends quietly with nothing to visit. Opening gives
 * FT_DEVICE_NOT_FOUND, and since no handle is ever handed out, the calls that take one give
 * FT_INVALID_HANDLE.
 */
#pragma once
// The bridge when the system has no library for it: no device is ever
// attached, so the window runs as with no tracker plugged in.

#include "FtdiApi.h"

namespace device {

class NoBridge : public FtdiApi {
 public:
  // Ignores the flags; count must not be null.
  FT_STATUS FT_ListDevices(DWORD* count, DWORD) override {
    *count = 0;
    return FT_OK;
  }
  FT_STATUS FT_ListDevices(DWORD, char*, DWORD) override { return FT_DEVICE_NOT_FOUND; }
  FT_STATUS FT_Open(int, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
  FT_STATUS FT_OpenBySerialNumber(const char*, DescriptionFilter, FT_HANDLE*) override {
    return FT_DEVICE_NOT_FOUND;
  }
  FT_STATUS FT_SetDivisor(FT_HANDLE, std::uint16_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, DWORD, DWORD) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE, std::uint8_t, std::uint8_t,
                                      std::uint8_t) override {
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetFlowControl(FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t) override {
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_Purge(FT_HANDLE, DWORD) override { return FT_INVALID_HANDLE; }
  // The written count stays untouched here, as does the received count in FT_Read, so callers must
  // go by the status.
  FT_STATUS FT_Write(FT_HANDLE, const void*, DWORD, DWORD*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_Read(FT_HANDLE, void*, DWORD, DWORD*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_ResetDevice(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_Close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
};

}  // namespace device
