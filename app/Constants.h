#pragma once
// Texts and values the window needs in more than one place.

#include <cstdio>
#include <string>

namespace app {

// The name under which the utility runs, and the title of its error boxes.
inline constexpr const char* kApplicationTitle = "VAD orador " VAD_VERSION;
// Shown by the link label and opened when it is clicked.
inline constexpr const char* kMakerAddress = "example.org";
// The link's colour until the pointer is on it (then pure blue): the usual
// hot-track blue, so that hovering shows.
inline constexpr const char* kLinkHotTrack = "#0066CC";

// Recent registers are kept as Last000 to Last999.
inline constexpr int kMaxRecentRegisters = 1000;
inline std::string RecentKey(int index) {
  char key[16];
  std::snprintf(key, sizeof key, "Last%03d", index);
  return key;
}

// The order in which the settings file is written at exit, which a new
// file's keys keep: the settings the window keeps, with the number of
// recent registers and the operator among them; the recent registers and
// the selected one follow.
struct SavedKey {
  const char* section;
  const char* key;
};
inline constexpr SavedKey kNumLastKey = {"FILE", "NumLast"};
inline constexpr SavedKey kSavingOrder[] = {
    {"APN", "ApnDef"},           {"APN", "UserDef"},      {"APN", "PasswordDef"},
    {"SERVER", "ServPassDef"},   {"SERVER", "IP"},        {"SERVER", "Port"},
    {"DEVICE", "PeriodSendDef"}, {"DEVICE", "PeriodDef"}, kNumLastKey,
    {"NET", "Operator"},         {"NET", "USSD"},         {"DEVICE", "SMS1"},
    {"DEVICE", "SMS2"},          {"DEVICE", "GPRS1"},     {"DEVICE", "GPRS2"},
    {"DEVICE", "InputBox1"},     {"DEVICE", "InputBox2"}, {"DEVICE", "TelNum1"},
    {"DEVICE", "TelNum2"},
};

inline constexpr int kNarrowWidth = 292;
inline constexpr int kWideWidth = 800;
inline constexpr int kClientHeight = 508;

}  // namespace app
