/*
 * Holds texts, ticks and choices alike as optional strings, one slot per setting, so a setting
 * never given stays distinct from an empty one. The typed getters and setters convert to and from
 * that form and find their slot through At. Has and Value take any setting and branch on its kind
 * of control.
 */
#include "TrackerConfig.h"

#include <variant>

#include "Cp1251.h"

namespace transfer {

TrackerConfig::Slot& TrackerConfig::At(const tracker::Control& control) {
  // An index outside the table, a negative one included, throws std::out_of_range.
  return slots_.at(static_cast<std::size_t>(tracker::SettingIndex(control)));
}

const TrackerConfig::Slot& TrackerConfig::At(const tracker::Control& control) const {
  return slots_.at(static_cast<std::size_t>(tracker::SettingIndex(control)));
}

std::string TrackerConfig::Text(Field field) const {
  return At(field).value.value_or("");
}

void TrackerConfig::SetText(Field field, std::string cp1251, bool encodable) {
  At(field) = {std::move(cp1251), encodable};
}

void TrackerConfig::SetUtf8(Field field, std::string_view utf8) {
  std::string bytes;
  const bool encodable = Utf8ToCp1251(utf8, bytes);
  SetText(field, std::move(bytes), encodable);
}

std::string TrackerConfig::Utf8(Field field) const {
  return Cp1251ToUtf8(Text(field));
}

bool TrackerConfig::Encodable(Field field) const {
  return At(field).encodable;
}

int TrackerConfig::Selected(Choice choice) const {
  const Slot& slot = At(choice);
  return slot.value ? std::stoi(*slot.value) : -1;
}

void TrackerConfig::Select(Choice choice, int index) {
  // Select(-1) stores "-1": Selected then answers as for an empty slot, yet Has says true.
  At(choice).value = std::to_string(index);
}

bool TrackerConfig::Checked(Check check) const {
  return At(check).value == "1";
}

void TrackerConfig::SetChecked(Check check, bool checked) {
  At(check).value = checked ? "1" : "0";
}

bool TrackerConfig::Has(const tracker::Setting& setting) const {
  return std::holds_alternative<tracker::Fixed>(setting.control) ||
         At(setting.control).value.has_value();
}

// A setting never given still yields something here: "" for a text, "0" for a tick, "-1" for a
// choice; only Has tells it apart.
std::string TrackerConfig::Value(const tracker::Setting& setting) const {
  if (const auto* field = std::get_if<Field>(&setting.control)) return Utf8(*field);
  if (const auto* check = std::get_if<Check>(&setting.control)) return Checked(*check) ? "1" : "0";
  if (const auto* choice = std::get_if<Choice>(&setting.control)) {
    return std::to_string(Selected(*choice));
  }
  return std::get<tracker::Fixed>(setting.control).value;
}

}  // namespace transfer
