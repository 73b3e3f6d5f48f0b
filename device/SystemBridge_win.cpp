/*
 * Gives the program access to FTDI's D2XX library without linking to it. SystemBridge loads the
 * DLL, fills a table of function pointers and hands it to a D2xxLibrary, whose methods pass their
 * arguments on through the table and return the status they get. The table is used only when every
 * entry was found, so the methods call through it without checking for null. Opening by serial
 * number is the one operation with logic of its own.
 */
#include <windows.h>

#include <cstring>

#include "SystemBridge.h"

namespace device {
namespace {

// The D2XX functions used, as the library exports them.
using ULONG32 = std::uint32_t;
// Each signature must match the export's, because Find casts to it unchecked. WINAPI matters in
// 32-bit programs, where a wrong calling convention would upset the stack.
struct D2xx {
  FT_STATUS(WINAPI* ListDevices)(void* arg1, void* arg2, DWORD flags);
  FT_STATUS(WINAPI* Open)(int index, FT_HANDLE* handle);
  FT_STATUS(WINAPI* GetDeviceInfo)
  (FT_HANDLE handle, DWORD* type, DWORD* id, char* serial, char* description, void* reserved);
  FT_STATUS(WINAPI* SetDivisor)(FT_HANDLE handle, std::uint16_t divisor);
  FT_STATUS(WINAPI* SetTimeouts)(FT_HANDLE handle, ULONG32 readMs, ULONG32 writeMs);
  FT_STATUS(WINAPI* SetDataCharacteristics)
  (FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity);
  FT_STATUS(WINAPI* SetFlowControl)
  (FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff);
  FT_STATUS(WINAPI* SetLatencyTimer)(FT_HANDLE handle, std::uint8_t ms);
  FT_STATUS(WINAPI* Purge)(FT_HANDLE handle, ULONG32 mask);
  FT_STATUS(WINAPI* Write)(FT_HANDLE handle, const void* data, DWORD size, DWORD* written);
  FT_STATUS(WINAPI* Read)(FT_HANDLE handle, void* data, DWORD size, DWORD* received);
  FT_STATUS(WINAPI* ResetDevice)(FT_HANDLE handle);
  FT_STATUS(WINAPI* Close)(FT_HANDLE handle);
};

// Function is deduced from the table entry passed in, so one template serves all the signatures.
// GetProcAddress gives null for a name the DLL does not export.
template <typename Function>
bool Find(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return function != nullptr;
}

class D2xxLibrary : public FtdiApi {
 public:
  explicit D2xxLibrary(const D2xx& d2xx) : d2xx_(d2xx) {}

  FT_STATUS FT_ListDevices(DWORD* count, DWORD flags) override {
    return d2xx_.ListDevices(count, nullptr, flags);
  }
  FT_STATUS FT_ListDevices(DWORD index, char* buffer, DWORD flags) override {
    // The first argument carries the index itself, not its address: index 2 travels as a pointer
    // whose value is 2.
    return d2xx_.ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)), buffer,
                             flags);
  }
  FT_STATUS FT_Open(int index, FT_HANDLE* handle) override { return d2xx_.Open(index, handle); }
  // Found in the list by its serial string and a description accept takes,
  // then asked again once open: the device opened is the one chosen.
  FT_STATUS FT_OpenBySerialNumber(const char* serial, DescriptionFilter accept,
                                  FT_HANDLE* handle) override {
    DWORD count = 0;
    if (FT_STATUS status = FT_ListDevices(&count, FT_LIST_NUMBER_ONLY); status != FT_OK) {
      return status;
    }
    for (DWORD index = 0; index < count; ++index) {
      char listed[kListBufferSize] = "", description[kListBufferSize] = "";
      // An entry that cannot be read or does not match is passed over, so one unreadable device
      // does not end the search.
      if (FT_ListDevices(index, listed, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER) != FT_OK ||
          std::strcmp(listed, serial) != 0 ||
          FT_ListDevices(index, description, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION) != FT_OK ||
          !accept(description)) {
        continue;
      }
      // A matching device that will not open does end the search, with its own status.
      if (FT_STATUS status = FT_Open(static_cast<int>(index), handle); status != FT_OK) {
        return status;
      }
      // Indexes can shift between listing and opening. If A, B and C are attached and A is pulled
      // after B was found at index 1, index 1 may now open C, and only the serial and description
      // read from the open handle show it.
      DWORD type = 0, id = 0;
      char openSerial[kListBufferSize] = "", openDescription[kListBufferSize] = "";
      if (d2xx_.GetDeviceInfo(*handle, &type, &id, openSerial, openDescription, nullptr) == FT_OK &&
          std::strcmp(openSerial, serial) == 0 && accept(openDescription)) {
        return FT_OK;
      }
      // The handle is cleared too, so a caller that gets FT_DEVICE_NOT_FOUND is not left holding a
      // closed one.
      FT_Close(*handle);
      *handle = nullptr;
    }
    return FT_DEVICE_NOT_FOUND;
  }
  FT_STATUS FT_SetDivisor(FT_HANDLE handle, std::uint16_t divisor) override {
    return d2xx_.SetDivisor(handle, divisor);
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) override {
    return d2xx_.SetTimeouts(handle, readMs, writeMs);
  }
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                      std::uint8_t stopBits, std::uint8_t parity) override {
    return d2xx_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
  }
  FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon,
                              std::uint8_t xoff) override {
    return d2xx_.SetFlowControl(handle, flow, xon, xoff);
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override {
    return d2xx_.SetLatencyTimer(handle, ms);
  }
  FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override { return d2xx_.Purge(handle, mask); }
  FT_STATUS FT_Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) override {
    return d2xx_.Write(handle, data, size, written);
  }
  FT_STATUS FT_Read(FT_HANDLE handle, void* data, DWORD size, DWORD* received) override {
    return d2xx_.Read(handle, data, size, received);
  }
  FT_STATUS FT_ResetDevice(FT_HANDLE handle) override { return d2xx_.ResetDevice(handle); }
  FT_STATUS FT_Close(FT_HANDLE handle) override { return d2xx_.Close(handle); }

 private:
  D2xx d2xx_;
};

}  // namespace

std::unique_ptr<FtdiApi> SystemBridge(std::string& missing) {
  // Beside the program, or where the driver puts it; never from the
  // working folder.
  const HMODULE library = LoadLibraryExW(
      L"ftd2xx.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  D2xx d2xx{};
  // The chain stops at the first name not found: a DLL lacking a single function is refused as a
  // whole.
  if (library != nullptr && Find(library, "FT_ListDevices", d2xx.ListDevices) &&
      Find(library, "FT_Open", d2xx.Open) &&
      Find(library, "FT_GetDeviceInfo", d2xx.GetDeviceInfo) &&
      Find(library, "FT_SetDivisor", d2xx.SetDivisor) &&
      Find(library, "FT_SetTimeouts", d2xx.SetTimeouts) &&
      Find(library, "FT_SetDataCharacteristics", d2xx.SetDataCharacteristics) &&
      Find(library, "FT_SetFlowControl", d2xx.SetFlowControl) &&
      Find(library, "FT_SetLatencyTimer", d2xx.SetLatencyTimer) &&
      Find(library, "FT_Purge", d2xx.Purge) && Find(library, "FT_Write", d2xx.Write) &&
      Find(library, "FT_Read", d2xx.Read) && Find(library, "FT_ResetDevice", d2xx.ResetDevice) &&
      Find(library, "FT_Close", d2xx.Close)) {
    // The DLL stays loaded on this path, because the table points into its code.
    return std::make_unique<D2xxLibrary>(d2xx);
  }
  // No pointer into the DLL is used after this. The handle is null when loading itself failed, and
  // the message below covers both cases.
  if (library != nullptr) FreeLibrary(library);
  missing =
      "не найдена библиотека ftd2xx.dll (или в ней нет нужных функций): установите драйвер "
      "FTDI D2XX для USB-переходника трекера (пакет CDM с сайта FTDI или из Центра обновления "
      "Windows) и подключите трекер снова";
  return nullptr;
}

}  // namespace device
