/*
 * Runs the two conversations with a tracker, reading and writing its settings, by walking
 * kReadSteps and kWriteSteps in index order. ReadConfiguration opens the link, decodes each reply
 * and puts the values into the outcome's config. WriteConfiguration has EntryCheck build every
 * command before the link is opened, then sends them one by one and records the tracker in the
 * register just before the record method's step. Both tell their progress as events through
 * Reporter and keep it in the Outcome they return. CheckConfiguration runs the same entry check
 * with no link, and MessageOf and RefusalText give the Russian texts.
 */
#include "Procedures.h"

#include <exception>
#include <iterator>
#include <variant>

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
    // Closes only a port that did open, and once: with open_ cleared below, the destructor does
    // nothing after an early Close.
    if (open_) link_.ClosePort();
    open_ = false;
  }

 private:
  device::Transport& link_;
  bool open_;
};

// Tells what a procedure reports, and keeps it in the outcome.
class Reporter {
 public:
  // Both arguments are kept by reference, so they must outlive the reporter.
  Reporter(const std::function<void(const Event&)>& report, Outcome& outcome)
      : report_(report), outcome_(outcome) {}
  void Tell(Event event) {
    // An empty report function is allowed; CheckConfiguration relies on it.
    if (report_) report_(event);
  }
  // answer: what the tracker answered, to be shown after the message.
  void Failed(bool write, int step, std::optional<std::string> answer = std::nullopt) {
    // An empty answer and no answer give the same text; withAnswer keeps them apart for MessageOf.
    Tell({.kind = Event::Kind::StepFailed,
          .write = write,
          .step = step,
          .text = answer.value_or(""),
          .withAnswer = answer.has_value()});
  }
  // Ends the procedure, with what the end says.
  Outcome& End(Outcome::End end, std::optional<Event::Kind> said = std::nullopt) {
    if (said) Tell({.kind = *said});
    outcome_.end = end;
    // A reference to the procedure's local outcome: "return report.End(...)" copies it into the
    // result before OpenLink's destructor runs.
    return outcome_;
  }
  // A step that ran, and what became of it.
  void Step(int step, StepResult result) { outcome_.steps.push_back({step, result}); }

 private:
  const std::function<void(const Event&)>& report_;
  Outcome& outcome_;
};

// Asked only between steps: a step under way is finished first, its retries and pauses included.
// With no function set, nothing interrupts.
bool Interrupted(const ProcedureContext& context) {
  return context.interrupted && context.interrupted();
}

// length is the size of the reply expected. A reply of another size is no error here; the callers
// compare the size themselves.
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
      // Numbers go back to decimal text, the form Put takes for every setting.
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
  // An empty list rather than nullopt: Read has already judged the version, and nullopt would make
  // it report the step as refused.
  return std::vector<std::string>{};
}

void Put(TrackerConfig& config, const Setting& setting, const std::string& value) {
  if (const auto* field = std::get_if<Field>(&setting.control)) {
    config.SetText(*field, value);
  } else if (const auto* choice = std::get_if<Choice>(&setting.control)) {
    // The value must be a decimal entry index. std::stoi throws on an empty text, so a read step
    // that carries a Choice must not have notSetEmpties.
    config.Select(*choice, std::stoi(value));
  }
}

// One step of the reading; false when it ends the procedure.
bool Read(ProcedureContext& context, int id, Reporter& report, Outcome& outcome) {
  const ReadStep& step = kReadSteps[id];
  device::Transport& link = context.link;
  std::string reply;
  bool answered = false;
  // The pause comes before each retry, never before the first attempt. With attempts 3 and pauseMs
  // 200, say, a silent tracker costs three exchanges and two pauses, 400 ms besides the exchanges'
  // own time.
  for (int attempt = 0; attempt < step.attempts && !answered; ++attempt) {
    if (attempt > 0 && step.pauseMs > 0) context.sleep(std::chrono::milliseconds(step.pauseMs));
    reply = Exchange(link, step.command, step.reply);
    // A reply counts by its size alone. The test for zero matters: without it, a step that has no
    // shorter form would take an empty reply as an answer.
    answered =
        reply.size() == step.reply || (step.shorterReply != 0 && reply.size() == step.shorterReply);
  }
  if (!answered) {
    report.Failed(false, id);
    report.Step(id, StepResult::Unanswered);
    // True lets the reading go on to the next step although this one failed; its settings stay as
    // they were in the outcome's config.
    return step.onFailure == tracker::OnFailure::GoOn;
  }

  if (step.decoder == tracker::Decoder::Version) {
    const auto version = proto::DecodeVersion(reply);
    // An unknown version ends the reading whatever the step's onFailure says.
    if (!version) {
      report.Tell({.kind = Event::Kind::UnknownVersion});
      report.Step(id, StepResult::Refused);
      return false;
    }
    const int from = version->variant == proto::Variant::Ruvo ? tracker::kInputsFromRuvo
                                                              : tracker::kInputsFromRuro;
    // Each variant has its own first version with inputs, and that version itself counts.
    outcome.inputsApply = version->number >= from;
  }

  const bool marked = step.notSetText != nullptr && proto::StartsWithMarker(reply, step.notSetText);
  // A marked reply is not decoded at all. The empty list stands for "nothing to put", while
  // nullopt below means a reply that was refused.
  const auto values = marked ? std::optional<std::vector<std::string>>(std::vector<std::string>{})
                             : Decode(step, reply);
  if (!values) {
    report.Failed(false, id);
    report.Step(id, StepResult::Refused);
    return step.onFailure == tracker::OnFailure::GoOn;
  }
  // Besides the marker text, a number can mean "not set". It is compared as text, since Decode has
  // already turned it into decimal digits.
  const bool notSet = marked || (step.hasNotSetNumber && !values->empty() &&
                                 values->front() == std::to_string(step.notSetNumber));
  const std::vector<const Setting*> settings = Carried(kReadSteps[id].carries);
  if (notSet) {
    report.Tell({.kind = Event::Kind::NotSet, .step = id});
    if (step.notSetCounts) outcome.notConfigured = true;
    // Without notSetEmpties the settings are left untouched rather than emptied.
    if (step.notSetEmpties) {
      for (const Setting* setting : settings) Put(outcome.config, *setting, "");
    }
  } else {
    // Values and settings are paired by position, so a step's carries must list them in Decode's
    // order: address then port, or access point, user, password. Extra ones on either side are
    // passed over.
    for (std::size_t i = 0; i < settings.size() && i < values->size(); ++i) {
      Put(outcome.config, *settings[i], (*values)[i]);
    }
  }
  // Told for a "not set" reply too, so such a step gives two events, NotSet and then Answer, and
  // still counts as accepted.
  report.Tell(
      {.kind = Event::Kind::Answer, .step = id, .text = link.CommandText, .notSet = notSet});
  report.Step(id, StepResult::Accepted);
  return true;
}

}  // namespace

// Also true when no step ran, as after a refusal or a port that did not open, so end must be
// looked at as well.
bool Outcome::AllAccepted() const {
  for (const StepOutcome& step : steps) {
    if (step.result != StepResult::Accepted) return false;
  }
  return true;
}

// Meant for the outcome of a writing, since the step numbers index kWriteSteps here. Steps never
// reached after a stop are not in steps, so their settings are not listed.
std::vector<const Setting*> Outcome::NotTaken() const {
  std::vector<const Setting*> settings;
  // In both cases nothing was sent, so there is nothing the tracker failed to take.
  if (end == End::Refused || end == End::NotOpened) return settings;
  for (const StepOutcome& step : steps) {
    if (step.result == StepResult::Accepted || !kWriteSteps[step.step].examined) continue;
    for (const Setting* setting : Carried(kWriteSteps[step.step].carries))
      settings.push_back(setting);
  }
  return settings;
}

Outcome ReadConfiguration(ProcedureContext& context) {
  Outcome outcome;
  Reporter report(context.report, outcome);

  OpenLink open(context.link);
  if (!open.open()) return report.End(Outcome::End::NotOpened, Event::Kind::NotOpened);

  for (int id = 0; id < static_cast<int>(std::size(kReadSteps)); ++id) {
    if (Interrupted(context)) return report.End(Outcome::End::Interrupted);
    // The failed step is already reported and in the outcome; what earlier steps read stays in its
    // config.
    if (!Read(context, id, report, outcome)) return report.End(Outcome::End::Stopped);
  }

  // Closed before the final event, so its receiver finds the port released.
  open.Close();
  report.Tell({.kind = Event::Kind::Read, .notConfigured = outcome.notConfigured});
  return report.End(Outcome::End::Completed);
}

std::string MessageOf(const Event& event) {
  using Kind = Event::Kind;
  switch (event.kind) {
    case Kind::Answer:
    case Kind::NotSet:
      return {};
    case Kind::Refused:
      // An event of this kind must carry its refusal, as Refuse gives it.
      return RefusalText(*event.refusal);
    case Kind::NotOpened:
      return kOpenFailureMessage;
    case Kind::UnknownVersion:
      return tracker::kUnknownVersion;
    case Kind::StepFailed:
      // The step number means nothing without the write flag, which says which table it indexes.
      if (!event.write) return kReadSteps[event.step].failure;
      // The server's refusal is shown with what the tracker answered, even
      // when that shows as nothing (a reply starting with a zero byte).
      return std::string(kWriteSteps[event.step].failure) + (event.withAnswer ? ":" : "");
    case Kind::Read:
      return event.notConfigured ? kNotConfiguredMessage : "Данные успешно считаны из устройства";
    case Kind::Written:
      return "Данные успешно записаны в устройство";
  }
  return {};
}

namespace {

// The settings in the order their texts are sent: by write step, then those
// that go to the register alone.
std::vector<const Setting*> InSendingOrder() {
  // EntryCheck walks this order too, so of several faulty fields the one sent first is named.
  std::vector<const Setting*> settings;
  for (int step = 0; step < static_cast<int>(std::size(kWriteSteps)); ++step) {
    for (const Setting* setting : Carried(kWriteSteps[step].carries)) settings.push_back(setting);
  }
  for (const Setting& setting : kSettings) {
    if (setting.write == tracker::kNoWrite) settings.push_back(&setting);
  }
  return settings;
}

// The text a setting sends; a padded one as the field will hold it.
std::string SentText(const TrackerConfig& config, const Setting& setting) {
  if (const auto* fixed = std::get_if<tracker::Fixed>(&setting.control)) return fixed->value;
  if (setting.sent == Sent::ByTime) {
    // The reverse of what Decode does for the record method: entry 0 is sent as "1", any other
    // selection as "0", and a tracker recording by time is read back as entry 0.
    return config.Selected(std::get<Choice>(setting.control)) == 0 ? "1" : "0";
  }
  // std::get throws if the table gives Text or Padded to a setting whose control is not a Field.
  const std::string text = config.Text(std::get<Field>(setting.control));
  return setting.sent == Sent::Padded ? proto::Padded(text, tracker::kPaddedLength) : text;
}

// Gives sent the setting's value as the tracker is sent it.
void CopySent(const TrackerConfig& config, const Setting& setting, TrackerConfig& sent) {
  // A Fixed setting matches no branch: it has no field to copy to.
  if (const auto* field = std::get_if<Field>(&setting.control)) {
    sent.SetText(*field, SentText(config, setting), config.Encodable(*field));
  } else if (const auto* choice = std::get_if<Choice>(&setting.control)) {
    sent.Select(*choice, config.Selected(*choice));
  } else if (const auto* check = std::get_if<Check>(&setting.control)) {
    sent.SetChecked(*check, config.Checked(*check));
  }
}

// Builds the command of a write step; on a refused text, says whose and why.
proto::Encoded Build(const TrackerConfig& config, int step, std::optional<Refusal>& refusal) {
  std::vector<std::string> texts;
  // Runs parallel to texts, so that the index of a refused parameter finds its setting:
  // refusedParameter 1 means owners[1], the second text. Flags go into neither list.
  std::vector<const Setting*> owners;
  bool gprs = false, sms = false;
  int trigger = -1;
  for (const Setting* setting : Carried(kWriteSteps[step].carries)) {
    switch (setting->sent) {
      case Sent::GprsFlag:
        gprs = config.Checked(std::get<Check>(setting->control));
        break;
      case Sent::SmsFlag:
        sms = config.Checked(std::get<Check>(setting->control));
        break;
      case Sent::TriggerFlag:
        trigger = config.Selected(std::get<Choice>(setting->control));
        break;
      case Sent::Text:
      case Sent::Padded:
      case Sent::ByTime:
        texts.push_back(SentText(config, *setting));
        owners.push_back(setting);
        break;
    }
  }
  // The views point into texts, so they are taken only after the last push_back, which could move
  // the strings.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  proto::Encoded encoded =
      proto::Fill(kWriteSteps[step].command, views, proto::SmsFlags(gprs, sms, trigger));
  if (!encoded.ok()) {
    refusal = Refusal{Refusal::Reason::Character,
                      owners[static_cast<std::size_t>(encoded.refusedParameter)],
                      encoded.refusedCharacter};
  }
  return encoded;
}

// The entry check: nothing reaches the tracker unless all of it can. Gives
// the commands, or why the configuration is refused.
std::variant<std::vector<std::string>, Refusal> EntryCheck(const TrackerConfig& config) {
  using Reason = Refusal::Reason;
  auto refuse = [](Reason reason, const tracker::Control& control) {
    return Refusal{reason, &tracker::SettingOf(control)};
  };
  auto longEnough = [&config](Field field) {
    return tracker::LengthKept(tracker::SettingOf(field), config.Text(field).size(),
                               tracker::Length::Reached);
  };
  // Both are judged before either is reported, so a configuration lacking both gets one message
  // naming both.
  const bool pinLongEnough = longEnough(Field::Pin);
  const bool passwordPresent = longEnough(Field::ServerPassword);
  if (!pinLongEnough && !passwordPresent) return refuse(Reason::NoPinNorPassword, Field::Pin);
  if (!pinLongEnough) return refuse(Reason::NoPin, Field::Pin);
  if (!passwordPresent) return refuse(Reason::NoPassword, Field::ServerPassword);
  if (config.Text(Field::SerialNumber) == kNoSerialNumber)
    return refuse(Reason::NoTracker, Field::SerialNumber);
  for (const Setting& setting : kSettings) {
    const auto* field = std::get_if<Field>(&setting.control);
    if (field != nullptr && !tracker::OfKind(setting, config.Text(*field))) {
      return refuse(Reason::NotOfKind, setting.control);
    }
  }
  // Must come before the commands are built, since SentText pads these texts to kPaddedLength. A
  // text of exactly that length passes.
  for (const Setting& setting : kSettings) {
    if (setting.sent == Sent::Padded &&
        config.Text(std::get<Field>(setting.control)).size() > tracker::kPaddedLength) {
      return refuse(Reason::PasswordTooLong, setting.control);
    }
  }
  for (const Setting* setting : InSendingOrder()) {
    const auto* field = std::get_if<Field>(&setting->control);
    // No character is given with this refusal; RefusalText leaves a zero one out and names the
    // field alone.
    if (field != nullptr && !config.Encodable(*field)) return Refusal{Reason::Character, setting};
  }
  std::vector<std::string> commands;
  std::optional<Refusal> refusal;
  for (int step = 0; step < static_cast<int>(std::size(kWriteSteps)); ++step) {
    // One command is pushed for each step, so WriteConfiguration can index the list by step
    // number. A refused command is pushed too, but the return below drops the whole list.
    commands.push_back(Build(config, step, refusal).command);
    if (refusal) return *refusal;
  }
  // Nothing the window's fields would not have let be typed (a character
  // no command carries is said as such first), from wherever the
  // configuration came.
  for (const Setting* setting : InSendingOrder()) {
    const auto* field = std::get_if<Field>(&setting->control);
    // The serial number is exempt from the rules for typed text; the kind check above still covers
    // it.
    if (field == nullptr || *field == Field::SerialNumber) continue;
    if (auto problem = tracker::ValueProblem(*setting, config.Text(*field), tracker::Rule::Typed)) {
      return Refusal{Reason::NotTypeable, setting, 0, std::move(*problem)};
    }
  }
  return commands;
}

// The register's values, in its columns' order.
TrackerRow RowOf(const TrackerConfig& config) {
  TrackerRow row;
  for (std::size_t column = 0; column < tracker::kColumnCount; ++column) {
    const tracker::Control& control = tracker::kColumns[column]->control;
    const auto* fixed = std::get_if<tracker::Fixed>(&control);
    // The plain text, not SentText: the register gets a padded password without its padding.
    row.values[column] = fixed != nullptr ? fixed->value : config.Text(std::get<Field>(control));
  }
  return row;
}

// Records the tracker; false when the register failed, which ends the write.
bool Store(const TrackerConfig& config, const StoreEntry& store, Outcome& outcome) {
  // The row is kept even when there is no store function or the store fails, so the caller can
  // still use it.
  outcome.row = RowOf(config);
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

// Refuses the configuration, and says why.
Outcome& Refuse(Reporter& report, Outcome& outcome, const Refusal& refusal) {
  outcome.refusal = refusal;
  report.Tell({.kind = Event::Kind::Refused, .refusal = refusal});
  return report.End(Outcome::End::Refused);
}

}  // namespace

std::string RefusalText(const Refusal& refusal) {
  using Reason = Refusal::Reason;
  switch (refusal.reason) {
    case Reason::NoPinNorPassword:
      return "Пожалуйста, введите PIN-код и пароль";
    case Reason::NoPin:
      return "Пожалуйста, введите PIN-код";
    case Reason::NoPassword:
      return "Пароль должем иметь как минимум 1 символ";
    case Reason::NoTracker:
      return "Прибор не обнаружен. Подключите прибор";
    case Reason::NotOfKind:
      return refusal.setting->notOfKind;
    case Reason::PasswordTooLong:
      return "Пароль должен иметь не более 8 символов";
    case Reason::NotTypeable:
      return refusal.problem;
    case Reason::Character: {
      // A character with no Windows-1251 byte cannot be shown in the status line.
      std::string message = "Неверный символ ";
      if (refusal.character != 0) message += std::string(1, refusal.character) + " ";
      return message + "в поле \"" + refusal.setting->label + "\"";
    }
  }
  return {};
}

Outcome CheckConfiguration(const TrackerConfig& config) {
  Outcome outcome;
  // A named object because Reporter keeps a reference to it; a temporary would be gone before the
  // first event.
  const std::function<void(const Event&)> nobody;
  Reporter report(nobody, outcome);
  const auto checked = EntryCheck(config);
  if (const auto* refusal = std::get_if<Refusal>(&checked))
    return Refuse(report, outcome, *refusal);
  return report.End(Outcome::End::Completed);
}

Outcome WriteConfiguration(ProcedureContext& context, const TrackerConfig& config,
                           const StoreEntry& store) {
  device::Transport& link = context.link;
  Outcome outcome;
  Reporter report(context.report, outcome);

  // Checked before the port is opened, so a refused configuration never touches the link.
  const auto checked = EntryCheck(config);
  if (const auto* refusal = std::get_if<Refusal>(&checked))
    return Refuse(report, outcome, *refusal);
  const auto& commands = std::get<std::vector<std::string>>(checked);

  OpenLink open(link);
  if (!open.open()) return report.End(Outcome::End::NotOpened, Event::Kind::NotOpened);

  bool stored = false;
  for (int id = 0; id < static_cast<int>(std::size(kWriteSteps)); ++id) {
    const WriteStep& step = kWriteSteps[id];
    // An interruption noticed just before the record method leaves the register unwritten,
    // although the earlier steps have been sent.
    if (Interrupted(context)) return report.End(Outcome::End::Interrupted);
    // The record method goes last, once the register holds the tracker.
    if (id == tracker::kWriteRecordMethod && !stored) {
      // Reached also when earlier steps failed but let the writing go on, so the register can hold
      // values the tracker did not take; NotTaken lists those of the examined steps.
      if (!Store(config, store, outcome)) {
        return report.End(Outcome::End::Stopped);  // the caller says storeError
      }
      stored = true;
    }
    for (const Setting* setting : Carried(kWriteSteps[id].carries)) {
      // Copied before the exchange: the outcome's config holds what was sent, whether or not the
      // tracker accepts it.
      CopySent(config, *setting, outcome.config);
    }
    const std::string reply = Exchange(link, commands[static_cast<std::size_t>(id)], step.reply);
    // Unlike in the reading, each command is sent once, with no retry, and only the full reply
    // length counts as an answer.
    const bool answered = reply.size() == step.reply;
    const bool taken = answered && (!step.mustBeSetOk || reply == tracker::kSetOk);
    if (step.examined && !taken) {
      // The server's refusal is shown with what the tracker answered.
      report.Failed(true, id,
                    id == tracker::kWriteServer && answered
                        ? std::optional(proto::TextOf(reply, tracker::kReplyTextLength))
                        : std::nullopt);
      // A reply of the right length with the wrong content is a refusal; any other length counts
      // as unanswered.
      report.Step(id, answered ? StepResult::Refused : StepResult::Unanswered);
      if (step.onFailure == tracker::OnFailure::Stop) return report.End(Outcome::End::Stopped);
      continue;
    }
    // Steps that are not examined come here even with a short or missing reply.
    report.Tell({.kind = Event::Kind::Answer,
                 .write = true,
                 .step = id,
                 .text = link.CommandText,
                 .reply = reply});
    // The window passes some answers it does not judge; the outcome does not.
    report.Step(id, !answered                                       ? StepResult::Unanswered
                    : step.answersSetOk && reply != tracker::kSetOk ? StepResult::Refused
                                                                    : StepResult::Accepted);
  }
  // Records the tracker now if the loop met no record method step; stored keeps it to one entry
  // for each writing.
  if (!stored && !Store(config, store, outcome)) {
    return report.End(Outcome::End::Stopped);
  }

  report.Tell({.kind = Event::Kind::Written});
  open.Close();
  // Completed means the steps were run to the end, not that each was accepted: failed steps that
  // let the writing go on are in steps, and AllAccepted tells.
  return report.End(Outcome::End::Completed);
}

}  // namespace transfer
