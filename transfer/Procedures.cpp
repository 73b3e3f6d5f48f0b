#include "Procedures.h"

#include <exception>
#include <iterator>

#include "Cp1251.h"
#include "Protocol.h"

namespace transfer {
namespace proto = device::protocol;
using tracker::kReadSteps;
using tracker::kSettings;
using tracker::kWriteSteps;
using tracker::ReadStep;
using tracker::Sent;
using tracker::Setting;
using tracker::WriteStep;

namespace {

// Keeps the link for the length of a procedure and closes it on every way
// out, an error from the register included.
class OpenLink {
 public:
  explicit OpenLink(device::Transport& link) : link_(link), open_(link.OpenPort()) {}
  ~OpenLink() { Close(); }
  OpenLink(const OpenLink&) = delete;
  OpenLink& operator=(const OpenLink&) = delete;

  bool open() const { return open_; }
  void Close() {
    if (open_) link_.ClosePort();
    open_ = false;
  }

 private:
  device::Transport& link_;
  bool open_;
};

// Shows what a procedure reports, and keeps it in the outcome.
class Reporter {
 public:
  Reporter(StatusLine& status, Outcome& outcome) : status_(status), outcome_(outcome) {}
  void Red(std::string_view utf8, const std::string& cp1251Tail = {}) {
    status_.SetColor(StatusColor::Red);
    Message(utf8, cp1251Tail);
  }
  void Show(const std::string& cp1251) { status_.ShowText(cp1251); }
  void Message(std::string_view utf8, const std::string& cp1251Tail = {}) {
    status_.ShowMessage(utf8, cp1251Tail);
    outcome_.message = std::string(utf8) + Cp1251ToUtf8(cp1251Tail);
  }
  // Ends the procedure with a message.
  Outcome& End(Outcome::End end, std::string_view redUtf8 = {}) {
    if (!redUtf8.empty()) Red(redUtf8);
    outcome_.end = end;
    return outcome_;
  }
  // A step that ran, and what became of it.
  void Step(int step, StepResult result) { outcome_.steps.push_back({step, result}); }

 private:
  StatusLine& status_;
  Outcome& outcome_;
};

bool Interrupted(const ProcedureContext& context) {
  return context.interrupted && context.interrupted();
}

std::string Exchange(device::Transport& link, std::string_view command, std::size_t length) {
  return link.Exchange(std::string(command), static_cast<device::DWORD>(length));
}

// The settings an exchange of the reading or the writing carries, in wire order.
std::vector<const Setting*> Carried(std::span<const tracker::Control> controls) {
  std::vector<const Setting*> settings;
  for (const tracker::Control& control : controls) settings.push_back(&tracker::SettingOf(control));
  return settings;
}

// The values a reply of the reading gives its settings, in their order;
// nothing for a reply the fields cannot take (a control character).
std::optional<std::vector<std::string>> Decode(const ReadStep& step, const std::string& reply) {
  using tracker::Decoder;
  switch (step.decoder) {
    case Decoder::ServerAddress:
      if (const auto server = proto::DecodeIpPort(reply)) {
        return std::vector<std::string>{server->address, server->port};
      }
      return std::nullopt;
    case Decoder::AccessPoint:
      if (const auto access = proto::DecodeApn(reply)) {
        return std::vector<std::string>{access->apn, access->user, access->password};
      }
      return std::nullopt;
    case Decoder::Unsigned16:
      return std::vector<std::string>{std::to_string(proto::DecodeUint16(reply))};
    case Decoder::Signed32:
      return std::vector<std::string>{std::to_string(proto::DecodeInt32(reply))};
    case Decoder::Text:
      if (const auto text = proto::DecodeText(reply, step.textLength)) {
        return std::vector<std::string>{*text};
      }
      return std::nullopt;
    case Decoder::RecordMethod:
      // The record method's entry: the first records by time.
      return std::vector<std::string>{proto::DecodeNdistByTime(reply) ? "0" : "1"};
    case Decoder::Version:
      break;
  }
  return std::vector<std::string>{};
}

void Put(FormView& form, const Setting& setting, const std::string& value) {
  if (const auto* field = std::get_if<Field>(&setting.control)) {
    form.SetText(*field, value);
  } else if (const auto* choice = std::get_if<Choice>(&setting.control)) {
    form.Select(*choice, std::stoi(value));
    if (*choice == Choice::WriteMethod) form.WriteMethodChange();
  }
}

// One step of the reading; false when it ends the procedure.
bool Read(ProcedureContext& context, int id, Reporter& report, Outcome& outcome) {
  const ReadStep& step = kReadSteps[id];
  device::Transport& link = context.link;
  std::string reply;
  bool answered = false;
  for (int attempt = 0; attempt < step.attempts && !answered; ++attempt) {
    if (attempt > 0 && step.pauseMs > 0) context.sleep(std::chrono::milliseconds(step.pauseMs));
    reply = Exchange(link, step.command, step.reply);
    answered =
        reply.size() == step.reply || (step.shorterReply != 0 && reply.size() == step.shorterReply);
  }
  if (!answered) {
    report.Red(step.failure);
    report.Step(id, StepResult::Unanswered);
    return step.onFailure == tracker::OnFailure::GoOn;
  }

  if (step.decoder == tracker::Decoder::Version) {
    const auto version = proto::DecodeVersion(reply);
    if (!version) {
      report.Red(tracker::kUnknownVersion);
      report.Step(id, StepResult::Refused);
      return false;
    }
    const int from = version->variant == proto::Variant::Ruvo ? tracker::kInputsFromRuvo
                                                              : tracker::kInputsFromRuro;
    context.form.SetInputsPanel(version->number >= from);
  }

  const bool marked = step.notSetText != nullptr && proto::StartsWithMarker(reply, step.notSetText);
  const auto values = marked ? std::optional<std::vector<std::string>>(std::vector<std::string>{})
                             : Decode(step, reply);
  if (!values) {
    report.Red(step.failure);
    report.Step(id, StepResult::Refused);
    return step.onFailure == tracker::OnFailure::GoOn;
  }
  const bool notSet = marked || (step.hasNotSetNumber && !values->empty() &&
                                 values->front() == std::to_string(step.notSetNumber));
  const std::vector<const Setting*> settings = Carried(kReadSteps[id].carries);
  if (notSet) {
    // A send period never set is also heard.
    if (id == tracker::kReadSendPeriod) context.speaker.Tone(500, 50);
    if (step.notSetCounts) outcome.notConfigured = true;
    if (step.notSetEmpties) {
      for (const Setting* setting : settings) Put(context.form, *setting, "");
    }
  } else {
    for (std::size_t i = 0; i < settings.size() && i < values->size(); ++i) {
      Put(context.form, *settings[i], (*values)[i]);
    }
  }
  if (step.shown == tracker::ReadShown::CommandText ||
      (step.shown == tracker::ReadShown::CommandTextWhenSet && !notSet)) {
    report.Show(link.CommandText);
  }
  report.Step(id, StepResult::Accepted);
  return true;
}

}  // namespace

bool Outcome::AllAccepted() const {
  for (const StepOutcome& step : steps) {
    if (step.result != StepResult::Accepted) return false;
  }
  return true;
}

std::vector<const Setting*> Outcome::NotTaken() const {
  std::vector<const Setting*> settings;
  if (end == End::Refused || end == End::NotOpened) return settings;
  for (const StepOutcome& step : steps) {
    if (step.result == StepResult::Accepted || !kWriteSteps[step.step].examined) continue;
    for (const Setting* setting : Carried(kWriteSteps[step.step].carries))
      settings.push_back(setting);
  }
  return settings;
}

Outcome ReadConfiguration(ProcedureContext& context) {
  FormView& form = context.form;
  Outcome outcome;
  Reporter report(form.Status(), outcome);

  OpenLink open(context.link);
  if (!open.open()) return report.End(Outcome::End::NotOpened, kOpenFailureMessage);

  for (int id = 0; id < static_cast<int>(std::size(kReadSteps)); ++id) {
    if (Interrupted(context)) return report.End(Outcome::End::Interrupted);
    if (!Read(context, id, report, outcome)) return report.End(Outcome::End::Stopped);
  }

  open.Close();
  StatusLine& status = form.Status();
  status.SetColor(StatusColor::Black);
  if (outcome.notConfigured) {
    status.SetColor(StatusColor::Red);
    status.SetPointSize(kStatusSmallPoints);
    report.Message(kNotConfiguredMessage);
    context.speaker.Tone(550, 100);
  } else {
    report.Message("Данные успешно считаны из устройства");
  }
  return report.End(Outcome::End::Completed);
}

namespace {

// The settings in the order their texts are sent: by write step, then those
// that go to the register alone.
std::vector<const Setting*> InSendingOrder() {
  std::vector<const Setting*> settings;
  for (int step = 0; step < static_cast<int>(std::size(kWriteSteps)); ++step) {
    for (const Setting* setting : Carried(kWriteSteps[step].carries)) settings.push_back(setting);
  }
  for (const Setting& setting : kSettings) {
    if (setting.write == tracker::kNoWrite) settings.push_back(&setting);
  }
  return settings;
}

// Why a write is refused before it starts.
struct Refusal {
  const Setting* setting;
  char character;  // 0: a character with no Windows-1251 byte
};

// The text a setting sends; a padded one as the field will hold it.
std::string SentText(const FormView& form, const Setting& setting) {
  if (const auto* fixed = std::get_if<tracker::Fixed>(&setting.control)) return fixed->value;
  if (setting.sent == Sent::ByTime) {
    return form.Selected(std::get<Choice>(setting.control)) == 0 ? "1" : "0";
  }
  const std::string text = form.Text(std::get<Field>(setting.control));
  return setting.sent == Sent::Padded ? proto::Padded(text, tracker::kPaddedLength) : text;
}

// Builds the command of a write step; on a refused text, says whose and why.
proto::Encoded Build(const FormView& form, int step, std::optional<Refusal>& refusal) {
  std::vector<std::string> texts;
  std::vector<const Setting*> owners;
  bool gprs = false, sms = false;
  int trigger = -1;
  for (const Setting* setting : Carried(kWriteSteps[step].carries)) {
    switch (setting->sent) {
      case Sent::GprsFlag:
        gprs = form.Checked(std::get<Check>(setting->control));
        break;
      case Sent::SmsFlag:
        sms = form.Checked(std::get<Check>(setting->control));
        break;
      case Sent::TriggerFlag:
        trigger = form.Selected(std::get<Choice>(setting->control));
        break;
      case Sent::Text:
      case Sent::Padded:
      case Sent::ByTime:
        texts.push_back(SentText(form, *setting));
        owners.push_back(setting);
        break;
    }
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  proto::Encoded encoded =
      proto::Fill(kWriteSteps[step].command, views, proto::SmsFlags(gprs, sms, trigger));
  if (!encoded.ok()) {
    refusal = Refusal{owners[static_cast<std::size_t>(encoded.refusedParameter)],
                      encoded.refusedCharacter};
  }
  return encoded;
}

// The entry check: nothing reaches the tracker unless all of it can. Gives
// the commands, or nothing when the form is refused (and says why, and of
// which setting).
std::optional<std::vector<std::string>> EntryCheck(FormView& form, Reporter& report,
                                                   Outcome& outcome) {
  auto refuse = [&](std::string_view message, const tracker::Control& control) {
    report.Red(message);
    outcome.refused = &tracker::SettingOf(control);
    return std::nullopt;
  };
  const bool pinLongEnough = form.Text(Field::PIN).size() >= 4;
  const bool passwordPresent = !form.Text(Field::Edit6).empty();
  if (!pinLongEnough || !passwordPresent) {
    form.SetInstallEnabled(false);
    return refuse(!pinLongEnough && !passwordPresent ? "Пожалуйста, введите PIN-код и пароль"
                  : !pinLongEnough ? "Пожалуйста, введите PIN-код"
                                   : "Пароль должем иметь как минимум 1 символ",
                  !pinLongEnough ? Field::PIN : Field::Edit6);
  }
  if (form.Text(Field::SerNum) == kNoSerialNumber) {
    return refuse("Прибор не обнаружен. Подключите прибор", Field::SerNum);
  }
  for (const Setting& setting : kSettings) {
    const auto* field = std::get_if<Field>(&setting.control);
    std::int64_t number = 0;
    if (field != nullptr && setting.kind == tracker::Kind::WholeNumber &&
        !tracker::ParseWholeNumber(form.Text(*field), number)) {
      return refuse(setting.notWhole, setting.control);
    }
  }
  for (const Setting& setting : kSettings) {
    if (setting.sent == Sent::Padded &&
        form.Text(std::get<Field>(setting.control)).size() > tracker::kPaddedLength) {
      return refuse("Пароль должен иметь не более 8 символов", setting.control);
    }
  }
  std::optional<Refusal> refusal;
  for (const Setting* setting : InSendingOrder()) {
    const auto* field = std::get_if<Field>(&setting->control);
    if (field != nullptr && !form.Encodable(*field)) {
      refusal = Refusal{setting, 0};
      break;
    }
  }
  std::vector<std::string> commands;
  for (int step = 0; !refusal && step < static_cast<int>(std::size(kWriteSteps)); ++step) {
    commands.push_back(Build(form, step, refusal).command);
  }
  if (refusal) {
    // A character with no Windows-1251 byte cannot be shown in the status line.
    std::string message = "Неверный символ ";
    if (refusal->character != 0) message += std::string(1, refusal->character) + " ";
    return refuse(message + "в поле \"" + refusal->setting->label + "\"",
                  refusal->setting->control);
  }
  return commands;
}

// The register's values, in its columns' order.
TrackerRow RowOf(const FormView& form) {
  TrackerRow row;
  for (std::size_t column = 0; column < tracker::kColumnCount; ++column) {
    const tracker::Control& control = tracker::kColumns[column]->control;
    const auto* fixed = std::get_if<tracker::Fixed>(&control);
    row.values[column] = fixed != nullptr ? fixed->value : form.Text(std::get<Field>(control));
  }
  return row;
}

// Records the tracker; false when the register failed, which ends the write.
bool Store(const FormView& form, const StoreEntry& store, Outcome& outcome) {
  outcome.row = RowOf(form);
  if (!store) return true;
  try {
    store(*outcome.row);
    outcome.stored = Outcome::Stored::Yes;
    return true;
  } catch (const std::exception& error) {
    outcome.stored = Outcome::Stored::Failed;
    outcome.storeError = error.what();
    return false;
  }
}

}  // namespace

Outcome CheckConfiguration(FormView& form) {
  Outcome outcome;
  Reporter report(form.Status(), outcome);
  return report.End(EntryCheck(form, report, outcome) ? Outcome::End::Completed
                                                      : Outcome::End::Refused);
}

Outcome WriteConfiguration(ProcedureContext& context, const StoreEntry& store) {
  FormView& form = context.form;
  device::Transport& link = context.link;
  Outcome outcome;
  Reporter report(form.Status(), outcome);

  const std::optional<std::vector<std::string>> commands = EntryCheck(form, report, outcome);
  if (!commands) return report.End(Outcome::End::Refused);

  OpenLink open(link);
  if (!open.open()) return report.End(Outcome::End::NotOpened, kOpenFailureMessage);

  bool stored = false;
  for (int id = 0; id < static_cast<int>(std::size(kWriteSteps)); ++id) {
    const WriteStep& step = kWriteSteps[id];
    if (Interrupted(context)) return report.End(Outcome::End::Interrupted);
    // The record method goes last, once the register holds the tracker.
    if (id == tracker::kWriteRecordMethod && !stored) {
      if (!Store(form, store, outcome)) {
        return report.End(Outcome::End::Stopped);  // the window shows storeError in a box
      }
      stored = true;
    }
    for (const Setting* setting : Carried(kWriteSteps[id].carries)) {
      // The field keeps the text as it was sent.
      if (setting->sent == Sent::Padded) {
        form.SetText(std::get<Field>(setting->control), SentText(form, *setting));
      }
    }
    const std::string reply = Exchange(link, (*commands)[static_cast<std::size_t>(id)], step.reply);
    const bool answered = reply.size() == step.reply;
    const bool taken = answered && (!step.mustBeSetOk || reply == tracker::kSetOk);
    if (step.examined && !taken) {
      // The server's refusal is shown with what the tracker answered.
      if (id == tracker::kWriteServer && answered) {
        report.Red(std::string(step.failure) + ":",
                   proto::TextOf(reply, tracker::kReplyTextLength));
      } else if (step.colour == tracker::FailureColour::Red) {
        report.Red(step.failure);
      } else {
        report.Message(step.failure);
      }
      report.Step(id, answered ? StepResult::Refused : StepResult::Unanswered);
      if (step.onFailure == tracker::OnFailure::Stop) return report.End(Outcome::End::Stopped);
      continue;
    }
    switch (step.shown) {
      case tracker::WriteShown::ReplyText:
        report.Show(proto::TextOf(reply, tracker::kReplyTextLength));
        break;
      case tracker::WriteShown::FirstByte:
        report.Show(std::to_string(proto::DecodeFirstByte(reply)));
        break;
      case tracker::WriteShown::Signed32:
        report.Show(std::to_string(proto::DecodeInt32(reply)));
        break;
      case tracker::WriteShown::CommandText:
        report.Show(link.CommandText);
        break;
    }
    // The window passes some answers it does not judge; the outcome does not.
    report.Step(id, !answered                                       ? StepResult::Unanswered
                    : step.answersSetOk && reply != tracker::kSetOk ? StepResult::Refused
                                                                    : StepResult::Accepted);
  }
  if (!stored && !Store(form, store, outcome)) {
    return report.End(Outcome::End::Stopped);
  }

  form.Status().SetColor(StatusColor::Black);
  report.Message("Данные успешно записаны в устройство");
  open.Close();
  return report.End(Outcome::End::Completed);
}

}  // namespace transfer
