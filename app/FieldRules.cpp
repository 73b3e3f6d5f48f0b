#include "FieldRules.h"

#include "Settings.h"

namespace app {

bool DigitFieldAccepts(char32_t c) {
  return tracker::TypingAccepts(tracker::Typing::Digits, c);
}

bool ServerPasswordAccepts(char32_t c) {
  return tracker::TypingAccepts(tracker::Typing::ServerPassword, c);
}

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
constexpr const tracker::Setting& kPin =
    tracker::kSettings[tracker::SettingIndex(tracker::Field::Pin)];
constexpr const tracker::Setting& kPassword =
    tracker::kSettings[tracker::SettingIndex(tracker::Field::ServerPassword)];
}  // namespace

// A PIN change asks for as many digits as the write takes; a password change
// for as many as may be typed. The two agree, as the PIN's row has them equal.
bool InstallEnabledAfterPinChange(int pinLength, int passwordLength) {
  return pinLength >= kPin.minWritten && passwordLength >= kPassword.minWritten;
}

bool InstallEnabledAfterPasswordChange(int pinLength, int passwordLength) {
  return passwordLength >= kPassword.minWritten && pinLength == kPin.maxTyped;
}

}  // namespace app
