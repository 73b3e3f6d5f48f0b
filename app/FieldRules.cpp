/*
 * Answers the form's questions about its fields from the shared typing rules and settings table,
 * taking characters, lengths and an index in place of widgets.
 */
#include "FieldRules.h"

#include "Settings.h"

namespace app {

bool DigitFieldAccepts(char32_t c) {
  return tracker::TypingAccepts(tracker::Typing::Digits, c);
}

bool ServerPasswordAccepts(char32_t c) {
  return tracker::TypingAccepts(tracker::Typing::ServerPassword, c);
}

// Index 0 is recording by time; any other, -1 for no selection included, gets the texts for
// recording by distance.
RecordMethodCaptions CaptionsForRecordMethod(int selectedIndex) {
  if (selectedIndex == 0) {
    return {"Период записи (сек):",
            "Период записи - интервал времени, с которым в память прибора будут добавляться "
            "записи о текущем местоположении"};
  }
  return {"Интервал записи (м):",
          "Интервал записи - минимальное расстояние, через которое при движении будут "
          "добавляться записи"};
}

namespace {
// length must not be negative: the cast would turn -1 into a huge length.
bool Kept(tracker::Field field, int length, tracker::Length rule) {
  return tracker::LengthKept(tracker::kSettings[tracker::SettingIndex(field)],
                             static_cast<std::size_t>(length), rule);
}
}  // namespace

// The PIN is held to Length::Reached here but to Length::Written after a password change, so the
// same two lengths can give different answers depending on which field changed last.
bool InstallEnabledAfterPinChange(int pinLength, int passwordLength) {
  using tracker::Field, tracker::Length;
  return Kept(Field::Pin, pinLength, Length::Reached) &&
         Kept(Field::ServerPassword, passwordLength, Length::Reached);
}

bool InstallEnabledAfterPasswordChange(int pinLength, int passwordLength) {
  using tracker::Field, tracker::Length;
  return Kept(Field::ServerPassword, passwordLength, Length::Reached) &&
         Kept(Field::Pin, pinLength, Length::Written);
}

}  // namespace app
