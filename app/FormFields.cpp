#include "FormFields.h"

#include <stdexcept>

#include "Cp1251Text.h"
#include "ui_Main.h"

using transfer::Check;
using transfer::Choice;
using transfer::Field;

namespace {

// The window's control of a setting, found by its name.
template <typename Control>
Control* Named(Ui::TVezIdozForm& ui, const tracker::Setting& setting) {
  auto* control =
      ui.CommandInfo->window()->findChild<Control*>(QString::fromLatin1(setting.controlName));
  if (control == nullptr) {
    throw std::logic_error(std::string("the window has no control ") + setting.controlName);
  }
  return control;
}

}  // namespace

void SetPanelColour(QWidget* panel, bool applies) {
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window,
                   QApplication::palette().color(applies ? QPalette::Base : QPalette::Button));
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
}

FormFields::FormFields(Ui::TVezIdozForm& ui, transfer::StatusLine& status,
                       std::function<void()> writeMethodChange)
    : ui_(ui), status_(status), writeMethodChange_(std::move(writeMethodChange)) {
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (const auto* field = std::get_if<Field>(&setting.control)) {
      if (*field != Field::SerNum) edits_[*field] = Named<QLineEdit>(ui_, setting);
    } else if (const auto* choice = std::get_if<Choice>(&setting.control)) {
      boxes_[*choice] = Named<ComboBox>(ui_, setting);
    } else if (const auto* check = std::get_if<Check>(&setting.control)) {
      ticks_[*check] = Named<QCheckBox>(ui_, setting);
    }
  }
}

QString FormFields::TextOf(Field field) const {
  return field == Field::SerNum ? ui_.SerNum->text() : Edit(field)->text();
}

std::string FormFields::Text(Field field) const {
  return app::ToCp1251(TextOf(field));
}

bool FormFields::Encodable(Field field) const {
  return app::CanEncodeCp1251(TextOf(field));
}

void FormFields::SetText(Field field, const std::string& text) {
  if (field == Field::SerNum) {
    ui_.SerNum->setText(app::FromCp1251(text));
    return;
  }
  Edit(field)->setText(app::FromCp1251(text));
}

int FormFields::Selected(Choice choice) const {
  return Box(choice)->SelectedIndex();
}

void FormFields::Select(Choice choice, int index) {
  Box(choice)->Select(index);
}

bool FormFields::Checked(Check check) const {
  return Tick(check)->isChecked();
}

QLineEdit* FormFields::Edit(Field field) const {
  return edits_.at(field);
}

QCheckBox* FormFields::Tick(Check check) const {
  return ticks_.at(check);
}

ComboBox* FormFields::Box(Choice choice) const {
  return boxes_.at(choice);
}

void FormFields::SetInstallEnabled(bool enabled) {
  ui_.Button5->setEnabled(enabled);
}

void FormFields::SetInputsPanel(bool enabled) {
  ui_.Panel1->setEnabled(enabled);
  SetPanelColour(ui_.Panel1, enabled);
}
