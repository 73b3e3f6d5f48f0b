#pragma once
// The rules that tie the window's fields together, free of any widget.

#include <array>
#include <string_view>

#include "Settings.h"

namespace app {

// Digits and backspace only (PIN, record period, send period).
bool DigitFieldAccepts(char32_t c);
// Everything but the characters a file name may not hold (server password).
bool ServerPasswordAccepts(char32_t c);

using tracker::kOperatorPresets;
using tracker::kOtherOperator;
using tracker::OperatorPreset;

struct RecordMethodCaptions {
  std::string_view periodLabel, explanation;  // UTF-8
};
// By the selected entry of the record-method box; -1 when none is selected.
RecordMethodCaptions CaptionsForRecordMethod(int selectedIndex);

// Whether the install button is enabled after the PIN or the server password
// changed: by length alone (characters are the entry check's). The two differ
// for a PIN longer than a write takes, as the form has them.
bool InstallEnabledAfterPinChange(int pinLength, int passwordLength);
bool InstallEnabledAfterPasswordChange(int pinLength, int passwordLength);

}  // namespace app
