#pragma once
// Finding trackers among the attached FTDI devices.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "FtdiApi.h"

namespace device {

inline constexpr const char* kTrackerDescriptions[] = {"RUDED OVU", "Vektralis"};

// Whether a USB product description is a tracker's.
bool IsTrackerDescription(const char* description);
// The product description and the USB serial-number string of the device at
// index; none when the list says none.
std::optional<std::string> DescriptionAt(FtdiApi& api, DWORD index);
std::optional<std::string> SerialStringAt(FtdiApi& api, DWORD index);

// The number a tracker's USB serial-number string stands for: leading blanks,
// an optional sign and decimal digits, as strtol reads them; 0 without digits.
long SerialNumberOf(const char* usbSerial);

// The serial number as the window shows it: five digits with leading zeros.
std::string FormatSerialNumber(std::int32_t number);

// One pass over the attached devices. Every tracker whose number lies in
// 1..99999 and differs from lastSerial becomes lastSerial and is reported,
// then the pass goes on with the next device.
using NewTrackerHandler = std::function<void(std::int32_t number, const std::string& usbSerial)>;
void ScanDevices(FtdiApi& api, std::int32_t& lastSerial, const NewTrackerHandler& onNewTracker);

}  // namespace device
