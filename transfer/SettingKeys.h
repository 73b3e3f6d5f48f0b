#pragma once
// The settings file's keys and the fields they keep, listed once: the window
// reads them at start and writes them at exit, and a profile of the
// command-line companion is a settings file with the per-tracker keys too.

#include <variant>

#include "FormView.h"

namespace transfer {

// The server address a window or profile starts with (a documentation address).
inline constexpr const char* kDefaultServerAddress = "192.0.2.1";

// Each choice (an input's trigger, the record method) offers two entries.
inline constexpr int kChoiceEntries = 2;

struct SettingKey {
  const char* section;
  const char* key;
  std::variant<Field, Choice, Check> control;
  const char* fallback;     // when the file lacks the key; "0"/"1" for ticks, an index for choices
  bool perTracker = false;  // a profile's alone: the window keeps no such default
};

inline constexpr SettingKey kSettingKeys[] = {
    {"APN", "ApnDef", Field::Apn, ""},
    {"APN", "UserDef", Field::User, ""},
    {"APN", "PasswordDef", Field::Password, ""},
    {"SERVER", "ServPassDef", Field::Edit6, ""},
    {"SERVER", "IP", Field::ip, kDefaultServerAddress},
    {"SERVER", "Port", Field::port, "2225"},
    {"DEVICE", "PeriodSendDef", Field::Edit2, "120"},
    {"DEVICE", "PeriodDef", Field::Edit1, "5"},
    {"DEVICE", "TelNum1", Field::TelNum1, ""},
    {"DEVICE", "TelNum2", Field::TelNum2, ""},
    {"DEVICE", "SMS1", Check::SMS1, "0"},
    {"DEVICE", "SMS2", Check::SMS2, "0"},
    {"DEVICE", "GPRS1", Check::GPRS1, "0"},
    {"DEVICE", "GPRS2", Check::GPRS2, "0"},
    {"DEVICE", "InputBox1", Choice::InputBox1, "0"},
    {"DEVICE", "InputBox2", Choice::InputBox2, "0"},
    {"NET", "USSD", Field::USSD, ""},
    {"DEVICE", "PIN", Field::PIN, "", true},
    {"DEVICE", "TelNum", Field::TelNum, "", true},
    {"DEVICE", "WriteMethod", Choice::WriteMethod, "0", true},
};

}  // namespace transfer
