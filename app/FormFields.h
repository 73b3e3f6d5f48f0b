#pragma once
// The window's fields as a tracker's configuration, and the procedures'
// events as the window shows them.

#include <functional>
#include <map>

#include "Procedures.h"
#include "Speaker.h"
#include "StatusLine.h"
#include "TrackerConfig.h"

namespace Ui {
class TVezIdozForm;
}
class ComboBox;
class QCheckBox;
class QLineEdit;
class QString;
class QWidget;

// The window's control of each setting a control holds, by its name in the
// window's description.
const char* ControlName(const tracker::Control& control);

class FormFields {
 public:
  FormFields(Ui::TVezIdozForm& ui, std::function<void()> writeMethodChange);

  // What the fields hold now, the serial number included.
  transfer::TrackerConfig Config() const;
  // Gives each field the configuration's value, where it has one, in the
  // order the reading asks for them; a text that differs runs the field's
  // change rules, a choice none but the record method's captions.
  void Apply(const transfer::TrackerConfig& config);
  // One field's text, from Windows-1251, as Apply gives it.
  void SetText(transfer::Field field, const std::string& cp1251);
  void SetInputsPanel(bool enabled);

  // The controls behind the fields, for the settings file: it keeps their
  // texts as typed, whatever characters they hold.
  QLineEdit* Edit(transfer::Field field) const;
  QCheckBox* Tick(transfer::Check check) const;
  ComboBox* Box(transfer::Choice choice) const;

 private:
  QString TextOf(transfer::Field field) const;

  Ui::TVezIdozForm& ui_;
  std::function<void()> writeMethodChange_;
  std::map<transfer::Field, QLineEdit*> edits_;
  std::map<transfer::Choice, ComboBox*> boxes_;
  std::map<transfer::Check, QCheckBox*> ticks_;
};

// Shows a procedure's event on the status line, in the colour and size the
// window gives it, with its tone.
void ShowEvent(const transfer::Event& event, app::StatusLine& status, transfer::Speaker& speaker);

// A white panel of the window; a panel that does not apply takes the
// button-face colour.
void SetPanelColour(QWidget* panel, bool applies);
