#pragma once
// The USB-serial bridge operations the utility uses, with the D2XX names and
// calling conventions so that the procedures read like the protocol they speak.
// Implemented on libftdi1 for real devices; tests put their own behind it.

#include <cstddef>
#include <cstdint>

namespace device {

using DWORD = std::uint32_t;
using FT_STATUS = DWORD;
using FT_HANDLE = void*;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

inline constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr DWORD FT_LIST_BY_INDEX = 0x40000000;
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

inline constexpr std::uint8_t FT_BITS_8 = 8;
inline constexpr std::uint8_t FT_STOP_BITS_1 = 0;
inline constexpr std::uint8_t FT_PARITY_NONE = 0;
inline constexpr std::uint16_t FT_FLOW_NONE = 0;
inline constexpr DWORD FT_PURGE_RX = 1;
inline constexpr DWORD FT_PURGE_TX = 2;

// Description and serial-number strings arrive zero-terminated in a buffer of this size.
inline constexpr std::size_t kListBufferSize = 64;

class FtdiApi {
 public:
  virtual ~FtdiApi() = default;

  // flags: FT_LIST_NUMBER_ONLY. Stores the number of attached devices.
  virtual FT_STATUS FT_ListDevices(DWORD* count, DWORD flags) = 0;
  // flags: FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION or FT_OPEN_BY_SERIAL_NUMBER.
  // buffer holds kListBufferSize bytes; the string is zero-terminated.
  virtual FT_STATUS FT_ListDevices(DWORD index, char* buffer, DWORD flags) = 0;

  virtual FT_STATUS FT_Open(int index, FT_HANDLE* handle) = 0;
  // The device with this serial-number string whose product description
  // accept takes: another maker's adapter that happens to carry the same
  // serial string is never opened (which would take it from its driver).
  using DescriptionFilter = bool (*)(const char* description);
  virtual FT_STATUS FT_OpenBySerialNumber(const char* serial, DescriptionFilter accept,
                                          FT_HANDLE* handle) = 0;
  virtual FT_STATUS FT_SetDivisor(FT_HANDLE handle, std::uint16_t divisor) = 0;
  virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) = 0;
  virtual FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                              std::uint8_t stopBits, std::uint8_t parity) = 0;
  virtual FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon,
                                      std::uint8_t xoff) = 0;
  virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) = 0;
  virtual FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) = 0;
  virtual FT_STATUS FT_Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) = 0;
  // Returns when size bytes are in or the read time-out has run out.
  virtual FT_STATUS FT_Read(FT_HANDLE handle, void* data, DWORD size, DWORD* received) = 0;
  virtual FT_STATUS FT_ResetDevice(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
};

}  // namespace device
