#pragma once
// What the reading and writing procedures see of the window: the texts,
// selections and ticks of its fields, the install button, the inputs panel
// and the status line. Texts are Windows-1251 bytes.

#include <string>

#include "Settings.h"
#include "StatusLine.h"

namespace transfer {

using tracker::Check;
using tracker::Choice;
using tracker::Field;

inline constexpr const char* kNoSerialNumber = "-----";

class FormView {
 public:
  virtual ~FormView() = default;

  virtual std::string Text(Field field) const = 0;
  // Whether every character of the field has a Windows-1251 byte; Text
  // cannot carry one that has none.
  virtual bool Encodable(Field field) const = 0;
  // A different text runs the field's change rules before this returns.
  virtual void SetText(Field field, const std::string& text) = 0;
  // -1: none selected.
  virtual int Selected(Choice choice) const = 0;
  // Runs no change rule.
  virtual void Select(Choice choice, int index) = 0;
  virtual bool Checked(Check check) const = 0;

  virtual void SetInstallEnabled(bool enabled) = 0;
  // Enabled in the window colour, or disabled in the button-face colour.
  virtual void SetInputsPanel(bool enabled) = 0;
  // The captions that follow the record method.
  virtual void WriteMethodChange() = 0;
  virtual StatusLine& Status() = 0;
};

}  // namespace transfer
