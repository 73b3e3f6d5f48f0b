/*
 * Holds field texts as Windows-1251 bytes and status texts as UTF-8, and converts wherever the two
 * meet. The procedures work on the bytes, while the companion sets and reads fields and messages
 * as UTF-8.
 */
#include "HeadlessForm.h"

#include "Cp1251.h"

namespace cli {

using transfer::Field;

void MessageLog::ShowText(const std::string& text) {
  entries_.push_back({Cp1251ToUtf8(text), false});
}

void MessageLog::ShowMessage(std::string_view utf8, const std::string& cp1251Tail) {
  entries_.push_back({std::string(utf8) + Cp1251ToUtf8(cp1251Tail), true});
}

// Only the latest entry counts as the status text, whether it is a tracker's answer or a
// procedure's message.
std::string MessageLog::Text() const {
  if (entries_.empty()) return {};
  std::string bytes;
  Utf8ToCp1251(entries_.back().utf8, bytes);
  return bytes;
}

std::vector<std::string> MessageLog::Messages() const {
  std::vector<std::string> messages;
  for (const Entry& entry : entries_) {
    if (entry.message) messages.push_back(entry.utf8);
  }
  return messages;
}

std::string HeadlessForm::Text(Field field) const {
  const auto found = texts_.find(field);
  return found == texts_.end() ? std::string() : found->second;
}

// A field that was never set counts as encodable, with an empty text.
bool HeadlessForm::Encodable(Field field) const {
  const auto found = unencodable_.find(field);
  return found == unencodable_.end() || !found->second;
}

void HeadlessForm::SetText(Field field, const std::string& text) {
  texts_[field] = text;
  unencodable_[field] = false;
}

int HeadlessForm::Selected(transfer::Choice choice) const {
  const auto found = choices_.find(choice);
  // -1 means that nothing has been selected.
  return found == choices_.end() ? -1 : found->second;
}

bool HeadlessForm::Checked(transfer::Check check) const {
  const auto found = checks_.find(check);
  return found != checks_.end() && found->second;
}

// Flag and bytes are replaced together, so a later good value lifts an earlier refusal.
void HeadlessForm::SetUtf8(Field field, const std::string& utf8) {
  std::string bytes;
  unencodable_[field] = !Utf8ToCp1251(utf8, bytes);
  texts_[field] = bytes;
}

std::string HeadlessForm::Utf8(Field field) const {
  return Cp1251ToUtf8(Text(field));
}

}  // namespace cli
