#pragma once
// The window as the reading and writing procedures see it.

#include <functional>
#include <map>

#include "FormView.h"

namespace Ui {
class TVezIdozForm;
}
class ComboBox;
class QCheckBox;
class QLineEdit;
class QString;
class QWidget;

class FormFields : public transfer::FormView {
 public:
  FormFields(Ui::TVezIdozForm& ui, transfer::StatusLine& status,
             std::function<void()> writeMethodChange);

  std::string Text(transfer::Field field) const override;
  bool Encodable(transfer::Field field) const override;
  void SetText(transfer::Field field, const std::string& text) override;
  int Selected(transfer::Choice choice) const override;
  void Select(transfer::Choice choice, int index) override;
  bool Checked(transfer::Check check) const override;
  void SetInstallEnabled(bool enabled) override;
  void SetInputsPanel(bool enabled) override;
  void WriteMethodChange() override { writeMethodChange_(); }
  transfer::StatusLine& Status() override { return status_; }

  // The controls behind the fields, for the settings file: it keeps their
  // texts as typed, whatever characters they hold.
  QLineEdit* Edit(transfer::Field field) const;
  QCheckBox* Tick(transfer::Check check) const;
  ComboBox* Box(transfer::Choice choice) const;

 private:
  QString TextOf(transfer::Field field) const;

  Ui::TVezIdozForm& ui_;
  transfer::StatusLine& status_;
  std::function<void()> writeMethodChange_;
  std::map<transfer::Field, QLineEdit*> edits_;
  std::map<transfer::Choice, ComboBox*> boxes_;
  std::map<transfer::Check, QCheckBox*> ticks_;
};

// A white panel of the window; a panel that does not apply takes the
// button-face colour.
void SetPanelColour(QWidget* panel, bool applies);
