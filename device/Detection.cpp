/*
 * Walks the attached FTDI devices by index, keeps those with a known tracker description, and
 * hands their serial numbers to a callback. The count is read once per pass, then description and
 * serial string are asked for in separate calls. The caller's lastSerial carries the latest
 * reported number from one pass to the next.
 */
#include "Detection.h"

#include <cstdlib>
#include <cstring>

namespace device {

long SerialNumberOf(const char* usbSerial) {
  return std::strtol(usbSerial, nullptr, 10);
}

std::string FormatSerialNumber(std::int32_t number) {
  std::string digits = std::to_string(number);
  // 42 becomes "00042"; 12345 is left as it is.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

bool IsTrackerDescription(const char* description) {
  for (const char* known : kTrackerDescriptions) {
    if (std::strcmp(description, known) == 0) return true;
  }
  return false;
}

namespace {

std::optional<std::string> ListedString(FtdiApi& api, DWORD index, DWORD what) {
  char buffer[kListBufferSize] = {};
  if (api.FT_ListDevices(index, buffer, FT_LIST_BY_INDEX | what) != FT_OK) return std::nullopt;
  buffer[kListBufferSize - 1] = '\0';
  return std::string(buffer);
}

}  // namespace

std::optional<std::string> DescriptionAt(FtdiApi& api, DWORD index) {
  return ListedString(api, index, FT_OPEN_BY_DESCRIPTION);
}

std::optional<std::string> SerialStringAt(FtdiApi& api, DWORD index) {
  return ListedString(api, index, FT_OPEN_BY_SERIAL_NUMBER);
}

void ScanDevices(FtdiApi& api, std::int32_t& lastSerial, const NewTrackerHandler& onNewTracker) {
  DWORD count = 0;
  if (api.FT_ListDevices(&count, FT_LIST_NUMBER_ONLY) != FT_OK) return;

  for (DWORD i = 0; i < count; ++i) {
    const std::optional<std::string> description = DescriptionAt(api, i);
    // A failed description ends the whole pass, while a failed serial string below skips just that
    // device.
    if (!description) return;
    if (!IsTrackerDescription(description->c_str())) continue;

    const std::optional<std::string> usbSerial = SerialStringAt(api, i);
    if (!usbSerial) continue;
    const long number = SerialNumberOf(usbSerial->c_str());
    if (number < 1 || number > 99999 || number == lastSerial) continue;

    // The range check makes this narrowing lossless.
    lastSerial = static_cast<std::int32_t>(number);
    onNewTracker(lastSerial, *usbSerial);
  }
}

}  // namespace device
