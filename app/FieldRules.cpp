#include "FieldRules.h"

namespace app {

bool DigitFieldAccepts(char32_t c) {
  return (c >= U'0' && c <= U'9') || c == 8;
}

bool ServerPasswordAccepts(char32_t c) {
  switch (c) {
    case U'\\':
    case U'/':
    case U'"':
    case U':':
    case U'*':
    case U'?':
    case U'<':
    case U'>':
    case U'|':
      return false;
    default:
      return true;
  }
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

bool InstallEnabledAfterPinChange(int pinLength, int passwordLength) {
  return pinLength >= 4 && passwordLength >= 1;
}

bool InstallEnabledAfterPasswordChange(int pinLength, int passwordLength) {
  return passwordLength >= 1 && pinLength == 4;
}

}  // namespace app
