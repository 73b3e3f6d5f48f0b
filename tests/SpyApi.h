/*
 * Sits between the code under test and a wrapped implementation of the same interface. Each
 * override hands its own name to one private helper, which appends it to a shared log and compares
 * it with the name chosen to fail. On a match the override returns an I/O error without reaching
 * the wrapped object, so the device and the caller's output parameters stay untouched. Otherwise
 * the arguments go through unchanged.
 */
#pragma once
// Passes every call on to another bridge implementation and notes its name,
// so that tests can check which calls were made and in which order. A call
// can be made to fail.

#include <string>
#include <vector>

#include "FtdiApi.h"

class SpyApi : public device::FtdiApi {
 public:
  // Only a reference is kept, so the wrapped object must outlive the spy; fixtures declare it
  // first.
  explicit SpyApi(device::FtdiApi& inner) : inner_(inner) {}

  std::vector<std::string> calls;
  std::vector<device::DWORD> readTimeouts;  // what each opening asked
  // Compared whole and in force until changed. The two FT_ListDevices overloads need their suffix,
  // as in "FT_ListDevices(index)". Empty matches no call.
  std::string failing;                      // name of a call that returns an error instead

  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& call : calls) n += call == name;
    return n;
  }

  using S = device::FT_STATUS;
  using H = device::FT_HANDLE;
  using D = device::DWORD;

  S FT_ListDevices(D* count, D flags) override {
    return Note("FT_ListDevices(count)") ? Fail() : inner_.FT_ListDevices(count, flags);
  }
  S FT_ListDevices(D index, char* buffer, D flags) override {
    return Note("FT_ListDevices(index)") ? Fail() : inner_.FT_ListDevices(index, buffer, flags);
  }
  S FT_Open(int index, H* handle) override {
    return Note("FT_Open") ? Fail() : inner_.FT_Open(index, handle);
  }
  S FT_OpenBySerialNumber(const char* serial, DescriptionFilter accept, H* handle) override {
    return Note("FT_OpenBySerialNumber") ? Fail()
                                         : inner_.FT_OpenBySerialNumber(serial, accept, handle);
  }
  S FT_SetDivisor(H handle, std::uint16_t divisor) override {
    return Note("FT_SetDivisor") ? Fail() : inner_.FT_SetDivisor(handle, divisor);
  }
  S FT_SetTimeouts(H handle, D readMs, D writeMs) override {
    // Noted before the failure is decided, so a call made to fail leaves its time-out here too.
    readTimeouts.push_back(readMs);
    return Note("FT_SetTimeouts") ? Fail() : inner_.FT_SetTimeouts(handle, readMs, writeMs);
  }
  S FT_SetDataCharacteristics(H handle, std::uint8_t bits, std::uint8_t stop,
                              std::uint8_t parity) override {
    return Note("FT_SetDataCharacteristics")
               ? Fail()
               : inner_.FT_SetDataCharacteristics(handle, bits, stop, parity);
  }
  S FT_SetFlowControl(H handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return Note("FT_SetFlowControl") ? Fail() : inner_.FT_SetFlowControl(handle, flow, xon, xoff);
  }
  S FT_SetLatencyTimer(H handle, std::uint8_t ms) override {
    return Note("FT_SetLatencyTimer") ? Fail() : inner_.FT_SetLatencyTimer(handle, ms);
  }
  S FT_Purge(H handle, D mask) override {
    return Note("FT_Purge") ? Fail() : inner_.FT_Purge(handle, mask);
  }
  S FT_Write(H handle, const void* data, D size, D* written) override {
    return Note("FT_Write") ? Fail() : inner_.FT_Write(handle, data, size, written);
  }
  S FT_Read(H handle, void* data, D size, D* received) override {
    return Note("FT_Read") ? Fail() : inner_.FT_Read(handle, data, size, received);
  }
  S FT_ResetDevice(H handle) override {
    return Note("FT_ResetDevice") ? Fail() : inner_.FT_ResetDevice(handle);
  }
  S FT_Close(H handle) override { return Note("FT_Close") ? Fail() : inner_.FT_Close(handle); }

 private:
  // Records the call; true when it is to fail.
  bool Note(const std::string& name) {
    // Logged before the comparison, so Count includes failed calls as well as those passed on.
    calls.push_back(name);
    return name == failing;
  }
  static S Fail() { return device::FT_IO_ERROR; }

  device::FtdiApi& inner_;
};
