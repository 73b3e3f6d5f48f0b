/*
 * Answers the bridge's list queries from a vector that a test fills and may change between scans.
 * A caller first asks for the count, then for each index's description or serial number, chosen by
 * the flags. Switches make the count fail, or one of the two strings of a single device. Both ways
 * of opening fail, so no handle is ever given out, and the calls that take one return an error.
 */
#pragma once
// An in-memory device list behind the bridge interface, for tests of the
// window and of detection that need no USB traffic. It counts the scans.

#include <algorithm>
#include <string>
#include <vector>

#include "FtdiApi.h"

class FakeUsb : public device::FtdiApi {
 public:
  // Tests fill this by position, so the order of the members matters: description, serial, then
  // the two failure switches.
  struct Entry {
    std::string description, serial;
    bool descriptionFails = false, serialFails = false;
  };
  std::vector<Entry> devices;
  bool countFails = false;
  int countCalls = 0;

  device::FT_STATUS FT_ListDevices(device::DWORD* count, device::DWORD flags) override {
    // Counted before the failure check, so a scan whose count query fails is counted too.
    ++countCalls;
    if (countFails || flags != device::FT_LIST_NUMBER_ONLY) return device::FT_IO_ERROR;
    *count = static_cast<device::DWORD>(devices.size());
    return device::FT_OK;
  }
  device::FT_STATUS FT_ListDevices(device::DWORD index, char* buffer,
                                   device::DWORD flags) override {
    // Checked before the element is touched; with an empty list even index 0 is refused.
    if (index >= devices.size()) return device::FT_DEVICE_NOT_FOUND;
    const Entry& entry = devices[index];
    // Both flags must be set and no others. Any other combination is answered with the serial
    // number.
    const bool description = flags == (device::FT_LIST_BY_INDEX | device::FT_OPEN_BY_DESCRIPTION);
    if (description ? entry.descriptionFails : entry.serialFails) return device::FT_IO_ERROR;
    const std::string& text = description ? entry.description : entry.serial;
    // copy() adds no terminator and stops one short of the buffer size, which leaves room for the
    // zero below. "12" puts two characters at 0 and 1 and the zero at 2; the caller's buffer must
    // hold kListBufferSize characters.
    text.copy(buffer, device::kListBufferSize - 1);
    buffer[std::min(text.size(), device::kListBufferSize - 1)] = '\0';
    return device::FT_OK;
  }
  // Opening always fails: these tests talk to no device.
  device::FT_STATUS FT_Open(int, device::FT_HANDLE*) override {
    return device::FT_DEVICE_NOT_FOUND;
  }
  device::FT_STATUS FT_OpenBySerialNumber(const char*, DescriptionFilter,
                                          device::FT_HANDLE*) override {
    return device::FT_DEVICE_NOT_FOUND;
  }
  device::FT_STATUS FT_SetDivisor(device::FT_HANDLE, std::uint16_t) override { return Unused(); }
  device::FT_STATUS FT_SetTimeouts(device::FT_HANDLE, device::DWORD, device::DWORD) override {
    return Unused();
  }
  device::FT_STATUS FT_SetDataCharacteristics(device::FT_HANDLE, std::uint8_t, std::uint8_t,
                                              std::uint8_t) override {
    return Unused();
  }
  device::FT_STATUS FT_SetFlowControl(device::FT_HANDLE, std::uint16_t, std::uint8_t,
                                      std::uint8_t) override {
    return Unused();
  }
  device::FT_STATUS FT_SetLatencyTimer(device::FT_HANDLE, std::uint8_t) override {
    return Unused();
  }
  device::FT_STATUS FT_Purge(device::FT_HANDLE, device::DWORD) override { return Unused(); }
  device::FT_STATUS FT_Write(device::FT_HANDLE, const void*, device::DWORD,
                             device::DWORD*) override {
    return Unused();
  }
  device::FT_STATUS FT_Read(device::FT_HANDLE, void*, device::DWORD, device::DWORD*) override {
    return Unused();
  }
  device::FT_STATUS FT_ResetDevice(device::FT_HANDLE) override { return Unused(); }
  device::FT_STATUS FT_Close(device::FT_HANDLE) override { return Unused(); }

 private:
  // The shared answer of the calls that need an open device.
  static device::FT_STATUS Unused() { return device::FT_INVALID_HANDLE; }
};
