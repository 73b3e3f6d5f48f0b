#pragma once
// A tracker's configuration as a value: what each setting holds, apart from
// any window. A read gives one (only the settings it read), a write takes
// one; the window maps its fields to and from it, and the companion keeps
// profiles, SIM-list rows and read-backs as configurations.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Settings.h"

namespace transfer {

using tracker::Check;
using tracker::Choice;
using tracker::Field;

inline constexpr const char* kNoSerialNumber = "-----";

class TrackerConfig {
 public:
  // Windows-1251; empty for a field never given.
  std::string Text(Field field) const;
  // encodable false: the text had a character with no Windows-1251 byte
  // (kept as '?'), which the write refuses by the field's name.
  void SetText(Field field, std::string cp1251, bool encodable = true);
  void SetUtf8(Field field, std::string_view utf8);
  std::string Utf8(Field field) const;
  bool Encodable(Field field) const;

  // -1: none chosen.
  int Selected(Choice choice) const;
  void Select(Choice choice, int index);
  bool Checked(Check check) const;
  void SetChecked(Check check, bool checked);

  // Whether the configuration gives the setting a value.
  bool Has(const tracker::Setting& setting) const;
  // The value as a profile writes it: a text in UTF-8, a tick as 0 or 1, a
  // choice as its index.
  std::string Value(const tracker::Setting& setting) const;

  bool operator==(const TrackerConfig&) const = default;

 private:
  struct Slot {
    std::optional<std::string> value;  // a text's bytes, a tick's 0/1, a choice's index
    bool encodable = true;
    bool operator==(const Slot&) const = default;
  };
  Slot& At(const tracker::Control& control);
  const Slot& At(const tracker::Control& control) const;

  std::array<Slot, std::size(tracker::kSettings)> slots_{};
};

}  // namespace transfer
