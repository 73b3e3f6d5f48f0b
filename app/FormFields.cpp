/*
 * Moves the settings between the form's widgets and a TrackerConfig, and reports a transfer's
 * events on the status line. The constructor walks tracker::kSettings, finds the controls by name
 * and keeps their pointers by kind; Config and Apply later go through the same settings and reach
 * the widgets by those pointers. The serial number is the exception: it is not among the kept
 * edits and is reached through ui_.SerNum. ShowEvent works apart from the fields, on the event,
 * the status line and the speaker it is given.
 */
#include "FormFields.h"

#include <optional>
#include <stdexcept>

#include "Cp1251Text.h"
#include "Protocol.h"
#include "ui_Main.h"

using transfer::Check;
using transfer::Choice;
using transfer::Field;

namespace {

struct NamedControl {
  tracker::Control control;
  const char* name;
};
// The names are the widgets' object names, by which Named finds them at run time. Except for the
// serial number, which is not looked up, a name that no widget of the expected class bears makes
// the FormFields constructor throw.
constexpr NamedControl kControlNames[] = {
    {Field::SerialNumber, "SerNum"},
    {Field::Pin, "PIN"},
    {Field::ServerPassword, "Edit6"},
    {Field::RecordPeriod, "Edit1"},
    {Field::SendPeriod, "Edit2"},
    {Field::AccessPoint, "Apn"},
    {Field::ApnUser, "User"},
    {Field::ApnPassword, "Password"},
    {Field::ServerAddress, "ip"},
    {Field::ServerPort, "port"},
    {Field::Phone, "TelNum"},
    {Field::Ussd, "USSD"},
    {Check::Input1Gprs, "GPRS1"},
    {Check::Input1Sms, "SMS1"},
    {Choice::Input1Trigger, "InputBox1"},
    {Field::Input1Phone, "TelNum1"},
    {Check::Input2Gprs, "GPRS2"},
    {Check::Input2Sms, "SMS2"},
    {Choice::Input2Trigger, "InputBox2"},
    {Field::Input2Phone, "TelNum2"},
    {Choice::RecordMethod, "WriteMethod"},
};
// Every setting a control holds has its control's name, once.
static_assert([] {
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (std::holds_alternative<tracker::Fixed>(setting.control)) continue;
    int named = 0;
    for (const NamedControl& entry : kControlNames) named += entry.control == setting.control;
    if (named != 1) return false;
  }
  return true;
}());

// The window's control of a setting, found by its name.
template <typename Control>
Control* Named(Ui::TVezIdozForm& ui, const tracker::Setting& setting) {
  const char* name = ControlName(setting.control);
  // Searched from the top-level window, so a control is found in whatever panel it lies. findChild
  // checks the class as well: the right name on another class gives null, and the throw below.
  auto* control = ui.CommandInfo->window()->findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr) throw std::logic_error(std::string("the window has no control ") + name);
  return control;
}

}  // namespace

const char* ControlName(const tracker::Control& control) {
  for (const NamedControl& entry : kControlNames) {
    if (entry.control == control) return entry.name;
  }
  // Never null: a control outside the table, such as a fixed value, gets an empty name.
  return "";
}

// With the application's light palette this is white for a panel that applies and the light grey
// F0F0F0 for one that does not. Without the auto-fill the panel would let its parent's background
// show through.
void SetPanelColour(QWidget* panel, bool applies) {
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window,
                   QApplication::palette().color(applies ? QPalette::Base : QPalette::Button));
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
}

// The form must be set up before this runs, since the controls are looked up here and the pointers
// kept.
FormFields::FormFields(Ui::TVezIdozForm& ui, std::function<void()> writeMethodChange)
    : ui_(ui), writeMethodChange_(std::move(writeMethodChange)) {
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (const auto* field = std::get_if<Field>(&setting.control)) {
      if (*field != Field::SerialNumber) edits_[*field] = Named<QLineEdit>(ui_, setting);
    } else if (const auto* choice = std::get_if<Choice>(&setting.control)) {
      boxes_[*choice] = Named<ComboBox>(ui_, setting);
    } else if (const auto* check = std::get_if<Check>(&setting.control)) {
      ticks_[*check] = Named<QCheckBox>(ui_, setting);
    }
  }
}

QString FormFields::TextOf(Field field) const {
  return field == Field::SerialNumber ? ui_.SerNum->text() : Edit(field)->text();
}

transfer::TrackerConfig FormFields::Config() const {
  transfer::TrackerConfig config;
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (const auto* field = std::get_if<Field>(&setting.control)) {
      const QString text = TextOf(*field);
      // The flag goes along with the bytes because the bytes alone do not tell that a character
      // was lost; Apply asks for it before it puts a text back.
      config.SetText(*field, app::ToCp1251(text), app::CanEncodeCp1251(text));
    } else if (const auto* choice = std::get_if<Choice>(&setting.control)) {
      // This is -1 after typing, even when the typed text equals an entry.
      config.Select(*choice, Box(*choice)->SelectedIndex());
    } else if (const auto* check = std::get_if<Check>(&setting.control)) {
      config.SetChecked(*check, Tick(*check)->isChecked());
    }
  }
  return config;
}

void FormFields::SetText(Field field, const std::string& cp1251) {
  if (field == Field::SerialNumber) {
    ui_.SerNum->setText(app::FromCp1251(cp1251));
    return;
  }
  // setText leaves the edit unmodified, which is how a FieldValidator on it tells the program's
  // text from the installer's and lets it pass uncut.
  Edit(field)->setText(app::FromCp1251(cp1251));
}

void FormFields::Apply(const transfer::TrackerConfig& config) {
  // The fields' change rules see the others as a read leaves them: the
  // reading's order first.
  std::vector<const tracker::Setting*> order;
  for (const tracker::ReadStep& step : tracker::kReadSteps) {
    for (const tracker::Control& control : step.carries)
      order.push_back(&tracker::SettingOf(control));
  }
  // Settings that no read brings follow in the table's order.
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (setting.read == tracker::kNoRead) order.push_back(&setting);
  }
  for (const tracker::Setting* setting : order) {
    // A setting the configuration lacks leaves its control as it is, so a partial configuration
    // can be laid over the form.
    if (!config.Has(*setting)) continue;
    if (const auto* field = std::get_if<Field>(&setting->control)) {
      // A text that lost a character to the encoding is never put back.
      if (config.Encodable(*field)) SetText(*field, config.Text(*field));
    } else if (const auto* choice = std::get_if<Choice>(&setting->control)) {
      Box(*choice)->Select(config.Selected(*choice));
      // Select fires no signal, so whatever depends on the record method has to be told here.
      if (*choice == Choice::RecordMethod) writeMethodChange_();
    } else if (const auto* check = std::get_if<Check>(&setting->control)) {
      Tick(*check)->setChecked(config.Checked(*check));
    }
  }
}

// at() throws for the serial number, which the constructor leaves out; TextOf and SetText branch
// off before they get here.
QLineEdit* FormFields::Edit(Field field) const {
  return edits_.at(field);
}

QCheckBox* FormFields::Tick(Check check) const {
  return ticks_.at(check);
}

ComboBox* FormFields::Box(Choice choice) const {
  return boxes_.at(choice);
}

void FormFields::SetInputsPanel(bool enabled) {
  ui_.Panel1->setEnabled(enabled);
  SetPanelColour(ui_.Panel1, enabled);
}

namespace {

namespace proto = device::protocol;

// What the status line shows of a step's answer: the command's text as the
// link gives it, the tracker's reply (as text, its first byte or a 32-bit
// number), or nothing.
std::optional<std::string> AnswerShown(const transfer::Event& event) {
  if (!event.write) {
    switch (event.step) {
      case tracker::kReadServer:  // an address never set shows nothing
        if (event.notSet) return std::nullopt;
        return event.text;
      case tracker::kReadServerPassword:  // a secret
        return std::nullopt;
      default:
        return event.text;
    }
  }
  switch (event.step) {
    case tracker::kWriteMaxPacket:
    case tracker::kWriteRecordPeriod:
      return std::to_string(proto::DecodeFirstByte(event.reply));
    case tracker::kWriteSendPeriod:
      return std::to_string(proto::DecodeInt32(event.reply));
    case tracker::kWriteRecordMethod:
      return event.text;
    default:
      return proto::TextOf(event.reply, tracker::kReplyTextLength);
  }
}

}  // namespace

// Answer and NotSet are finished inside the switch. The other kinds only prepare the colour and
// size there and share the message below it, in that order because ShowMessage paints at once.
void ShowEvent(const transfer::Event& event, app::StatusLine& status, transfer::Speaker& speaker) {
  using Kind = transfer::Event::Kind;
  switch (event.kind) {
    case Kind::Answer:
      // A step with nothing to show leaves the previous text on the line.
      if (const auto shown = AnswerShown(event)) status.ShowText(*shown);
      return;
    case Kind::NotSet:
      // A send period never set is also heard.
      if (event.step == tracker::kReadSendPeriod) speaker.Tone(500, 50);
      return;
    case Kind::StepFailed:
      // An input's settings not taken are said in the line's colour as it stands.
      if (!event.write ||
          (event.step != tracker::kWriteInput1 && event.step != tracker::kWriteInput2)) {
        status.SetColor(app::StatusColor::Red);
      }
      break;
    case Kind::Refused:
    case Kind::NotOpened:
    case Kind::UnknownVersion:
      status.SetColor(app::StatusColor::Red);
      break;
    case Kind::Read:
      status.SetColor(app::StatusColor::Black);
      if (event.notConfigured) {
        // Red replaces the black just set. The small size stays for later texts too, until
        // SetPointSize is called again.
        status.SetColor(app::StatusColor::Red);
        status.SetPointSize(app::kStatusSmallPoints);
      }
      break;
    case Kind::Written:
      status.SetColor(app::StatusColor::Black);
      break;
  }
  // The message is UTF-8 and the event's text Windows-1251, so they are passed apart and each is
  // decoded in its own encoding.
  status.ShowMessage(transfer::MessageOf(event), event.text);
  // Sounded last, when the message is already on the screen.
  if (event.kind == Kind::Read && event.notConfigured) speaker.Tone(550, 100);
}
