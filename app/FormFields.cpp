#include "FormFields.h"

#include "Cp1251Text.h"
#include "ui_Main.h"

using transfer::Check;
using transfer::Choice;
using transfer::Field;

namespace {

QLineEdit* EditOf(Ui::TVezIdozForm& ui, Field field) {
  switch (field) {
    case Field::Apn:
      return ui.Apn;
    case Field::User:
      return ui.User;
    case Field::Password:
      return ui.Password;
    case Field::USSD:
      return ui.USSD;
    case Field::TelNum:
      return ui.TelNum;
    case Field::PIN:
      return ui.PIN;
    case Field::Edit6:
      return ui.Edit6;
    case Field::ip:
      return ui.ip;
    case Field::port:
      return ui.port;
    case Field::Edit1:
      return ui.Edit1;
    case Field::Edit2:
      return ui.Edit2;
    case Field::TelNum1:
      return ui.TelNum1;
    case Field::TelNum2:
      return ui.TelNum2;
    case Field::SerNum:
      return nullptr;
  }
  return nullptr;
}

ComboBox* BoxOf(Ui::TVezIdozForm& ui, Choice choice) {
  switch (choice) {
    case Choice::WriteMethod:
      return ui.WriteMethod;
    case Choice::InputBox1:
      return ui.InputBox1;
    case Choice::InputBox2:
      return ui.InputBox2;
  }
  return nullptr;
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
    : ui_(ui), status_(status), writeMethodChange_(std::move(writeMethodChange)) {}

std::string FormFields::Text(Field field) const {
  if (field == Field::SerNum) return app::ToCp1251(ui_.SerNum->text());
  return app::ToCp1251(EditOf(ui_, field)->text());
}

bool FormFields::Encodable(Field field) const {
  return app::CanEncodeCp1251(field == Field::SerNum ? ui_.SerNum->text()
                                                     : EditOf(ui_, field)->text());
}

void FormFields::SetText(Field field, const std::string& text) {
  if (field == Field::SerNum) {
    ui_.SerNum->setText(app::FromCp1251(text));
    return;
  }
  EditOf(ui_, field)->setText(app::FromCp1251(text));
}

int FormFields::Selected(Choice choice) const {
  return BoxOf(ui_, choice)->SelectedIndex();
}

void FormFields::Select(Choice choice, int index) {
  BoxOf(ui_, choice)->Select(index);
}

bool FormFields::Checked(Check check) const {
  return Tick(check)->isChecked();
}

QLineEdit* FormFields::Edit(Field field) const {
  return EditOf(ui_, field);
}

QCheckBox* FormFields::Tick(Check check) const {
  switch (check) {
    case Check::GPRS1:
      return ui_.GPRS1;
    case Check::GPRS2:
      return ui_.GPRS2;
    case Check::SMS1:
      return ui_.SMS1;
    case Check::SMS2:
      return ui_.SMS2;
  }
  return nullptr;
}

ComboBox* FormFields::Box(Choice choice) const {
  return BoxOf(ui_, choice);
}

void FormFields::SetInstallEnabled(bool enabled) {
  ui_.Button5->setEnabled(enabled);
}

void FormFields::SetInputsPanel(bool enabled) {
  ui_.Panel1->setEnabled(enabled);
  SetPanelColour(ui_.Panel1, enabled);
}
