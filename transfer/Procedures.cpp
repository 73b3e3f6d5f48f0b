#include "Procedures.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "Protocol.h"

namespace transfer {
namespace proto = device::protocol;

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

class Reporter {
 public:
  explicit Reporter(StatusLine& status) : status_(status) {}
  void Red(std::string_view utf8, const std::string& cp1251Tail = {}) {
    status_.SetColor(StatusColor::Red);
    status_.ShowMessage(utf8, cp1251Tail);
  }
  void Show(const std::string& cp1251) { status_.ShowText(cp1251); }
  void Message(std::string_view utf8) { status_.ShowMessage(utf8); }

 private:
  StatusLine& status_;
};

std::string Exchange(device::Transport& link, std::string_view command, std::size_t length) {
  return link.Exchange(std::string(command), static_cast<device::DWORD>(length));
}

// A whole number as the register takes it: an optional sign and digits that
// fit 32 bits.
std::optional<std::int64_t> WholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  const bool digits = text.find_first_not_of("+-0123456789") == std::string::npos;
  if (!digits || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void ReadConfiguration(ProcedureContext& context) {
  FormView& form = context.form;
  device::Transport& link = context.link;
  Reporter report(form.Status());
  bool notSet = false;

  OpenLink open(link);
  if (!open.open()) {
    report.Red(kOpenFailureMessage);
    return;
  }

  // Firmware version: it tells whether the inputs panel applies.
  bool versionRead = false;
  for (int attempt = 0; attempt < 5 && !versionRead; ++attempt) {
    const std::string reply = Exchange(link, proto::kReadVersion, proto::kVersionReply);
    if (reply.size() != proto::kVersionReply) continue;
    const auto version = proto::DecodeVersion(reply);
    if (!version) {
      report.Red("Неизвестная версия устройства");
      return;
    }
    const int threshold = version->variant == proto::Variant::Ruvo ? 21 : 10;
    form.SetInputsPanel(version->number >= threshold);
    report.Show(link.CommandText);
    versionRead = true;
  }
  if (!versionRead) {
    report.Red("Ошибка чтения версии устройства");
    return;
  }

  // A setting that holds a control character fails its step, as a reply of
  // the wrong length does.
  std::string reply = Exchange(link, proto::kGetIpPort, proto::kIpPortReply);
  const bool ipSet = reply.size() == proto::kIpPortReply && !proto::IsEmptyMarker(reply);
  const auto server = ipSet ? proto::DecodeIpPort(reply) : std::nullopt;
  if (reply.size() != proto::kIpPortReply || (ipSet && !server)) {
    report.Red("Ошибка чтения IP");
  } else if (!ipSet) {
    notSet = true;
  } else {
    form.SetText(Field::ip, server->address);
    form.SetText(Field::port, server->port);
    report.Show(link.CommandText);
  }

  reply = Exchange(link, proto::kGetApn, proto::kApnReply);
  const bool apnSet = !proto::IsEmptyMarker(reply);
  const auto access = apnSet ? proto::DecodeApn(reply) : std::nullopt;
  if ((reply.size() != proto::kApnReply && reply.size() != proto::kApnShortReply) ||
      (apnSet && !access)) {
    report.Red("Ошибка чтения APN");
    return;
  }
  if (!apnSet) {
    notSet = true;
  } else {
    form.SetText(Field::Apn, access->apn);
    form.SetText(Field::User, access->user);
    form.SetText(Field::Password, access->password);
  }
  report.Show(link.CommandText);

  bool rateRead = false;
  for (int attempt = 0; attempt < 5 && !rateRead; ++attempt) {
    if (attempt > 0) context.sleep(std::chrono::milliseconds(200));
    reply = Exchange(link, proto::kGetRate, proto::kRateReply);
    if (reply.size() != proto::kRateReply) continue;
    const std::uint16_t rate = proto::DecodeRate(reply);
    if (rate == proto::kRateNotSet) {
      notSet = true;
    } else {
      form.SetText(Field::Edit1, std::to_string(rate));
    }
    report.Show(link.CommandText);
    rateRead = true;
  }
  if (!rateRead) {
    report.Red("Ошибка чтения периода записи");
    return;
  }

  reply = Exchange(link, proto::kGetPeriodSend, proto::kPeriodSendReply);
  if (reply.size() != proto::kPeriodSendReply) {
    report.Red("Ошибка чтения периода отправки");
    return;
  }
  if (const std::int32_t period = proto::DecodeInt32(reply); period == proto::kPeriodSendNotSet) {
    context.speaker.Tone(500, 50);
    notSet = true;
  } else {
    form.SetText(Field::Edit2, std::to_string(period));
  }
  report.Show(link.CommandText);

  reply = Exchange(link, proto::kGetPin, proto::kPinReply);
  const auto pin = proto::DecodeText(reply, proto::kMaxPin);
  if (reply.size() != proto::kPinReply || (!proto::IsEmptyPinMarker(reply) && !pin)) {
    report.Red("Ошибка чтения pin");
    return;
  }
  if (proto::IsEmptyPinMarker(reply)) {
    form.SetText(Field::PIN, "");
    notSet = true;
  } else {
    form.SetText(Field::PIN, *pin);
  }
  report.Show(link.CommandText);

  reply = Exchange(link, proto::kGetPassword, proto::kPasswordReply);
  const auto password = proto::DecodeText(reply, proto::kMaxServerPassword);
  if (reply.size() != proto::kPasswordReply || (!proto::IsEmptyMarker(reply) && !password)) {
    report.Red("Ошибка чтения пароля");
    return;
  }
  if (proto::IsEmptyMarker(reply)) {
    notSet = true;
  } else {
    form.SetText(Field::Edit6, *password);
  }

  // A phone number that is not set is no fault of the configuration.
  reply = Exchange(link, proto::kGetTelNum, proto::kTelNumReply);
  const auto phone = proto::DecodeText(reply, proto::kMaxTelNum);
  if (reply.size() != proto::kTelNumReply || (!proto::IsEmptyMarker(reply) && !phone)) {
    report.Red("Ошибка чтения номера телефона");
  } else {
    form.SetText(Field::TelNum, proto::IsEmptyMarker(reply) ? "" : *phone);
    report.Show(link.CommandText);
  }

  reply = Exchange(link, proto::kGetNdist, proto::kNdistReply);
  if (reply.size() != proto::kNdistReply) {
    report.Red("Ошибка чтения способа записи");
  } else {
    form.Select(Choice::WriteMethod, proto::DecodeNdistByTime(reply) ? 0 : 1);
    form.WriteMethodChange();
    report.Show(link.CommandText);
  }

  open.Close();
  StatusLine& status = form.Status();
  status.SetColor(StatusColor::Black);
  if (notSet) {
    status.SetColor(StatusColor::Red);
    status.SetPointSize(kStatusSmallPoints);
    status.ShowMessage(kNotConfiguredMessage);
    context.speaker.Tone(550, 100);
  } else {
    status.ShowMessage("Данные успешно считаны из устройства");
  }
}

namespace {

// The commands of a write, built before the link is touched so that a text
// that cannot travel is refused first.
struct WriteCommands {
  std::string ipPort, apn, sms1, sms2, serNum, pin, telNum, rate, periodSend, password;
};

// The field's name as the window labels it, for the messages that name it.
const char* Label(Field field) {
  switch (field) {
    case Field::ip:
      return "IP";
    case Field::port:
      return "Порт";
    case Field::Apn:
      return "Точка доступа (APN)";
    case Field::User:
      return "Имя пользователя (User)";
    case Field::Password:
      return "Пароль (Password)";
    case Field::TelNum1:
      return "Номер телефона входа 1";
    case Field::TelNum2:
      return "Номер телефона входа 2";
    case Field::SerNum:
      return "Серийный номер";
    case Field::PIN:
      return "PIN - код";
    case Field::TelNum:
      return "Номер телефона";
    case Field::Edit1:
      return "Период записи";
    case Field::Edit2:
      return "Период отсылки данных";
    case Field::Edit6:
      return "Пароль";
    case Field::USSD:
      return "USSD";
  }
  return "";
}

// The fields whose texts go to the tracker or the register.
constexpr Field kSentFields[] = {Field::ip,       Field::port,    Field::Apn,     Field::User,
                                 Field::Password, Field::TelNum1, Field::TelNum2, Field::SerNum,
                                 Field::PIN,      Field::TelNum,  Field::Edit1,   Field::Edit2,
                                 Field::Edit6,    Field::USSD};

// Why a write is refused before it starts.
struct Refusal {
  Field field;
  char character;  // 0: a character with no Windows-1251 byte
};

// Builds every command; on a refused parameter, says which and why.
std::optional<WriteCommands> BuildCommands(const FormView& form, const std::string& password,
                                           std::optional<Refusal>& refusal) {
  auto text = [&form](Field field) { return form.Text(field); };
  auto flags = [&form](Check gprs, Check sms, Choice trigger) {
    return proto::SmsFlags(form.Checked(gprs), form.Checked(sms), form.Selected(trigger));
  };
  struct Step {
    proto::Encoded encoded;
    std::vector<Field> fields;  // of the parameters
    std::string WriteCommands::*target;
  };
  const Step steps[] = {
      {proto::SetIpPort(text(Field::ip), text(Field::port)),
       {Field::ip, Field::port},
       &WriteCommands::ipPort},
      {proto::SetApn(text(Field::Apn), text(Field::User), text(Field::Password)),
       {Field::Apn, Field::User, Field::Password},
       &WriteCommands::apn},
      {proto::SetSms(1, flags(Check::GPRS1, Check::SMS1, Choice::InputBox1), text(Field::TelNum1)),
       {Field::TelNum1, Field::TelNum1},  // the first parameter is the flags byte
       &WriteCommands::sms1},
      {proto::SetSms(2, flags(Check::GPRS2, Check::SMS2, Choice::InputBox2), text(Field::TelNum2)),
       {Field::TelNum2, Field::TelNum2},
       &WriteCommands::sms2},
      {proto::SetSerNum(text(Field::SerNum)), {Field::SerNum}, &WriteCommands::serNum},
      {proto::SetPin(text(Field::PIN)), {Field::PIN}, &WriteCommands::pin},
      {proto::SetTelNum(text(Field::TelNum)), {Field::TelNum}, &WriteCommands::telNum},
      {proto::SetRate(text(Field::Edit1)), {Field::Edit1}, &WriteCommands::rate},
      {proto::SetPeriodSend(text(Field::Edit2)), {Field::Edit2}, &WriteCommands::periodSend},
      {proto::SetPassword(password), {Field::Edit6}, &WriteCommands::password},
  };
  WriteCommands commands;
  for (const Step& step : steps) {
    if (!step.encoded.ok()) {
      refusal = Refusal{step.fields[static_cast<std::size_t>(step.encoded.refusedParameter)],
                        step.encoded.refusedCharacter};
      return std::nullopt;
    }
    commands.*step.target = step.encoded.command;
  }
  return commands;
}

}  // namespace

void WriteConfiguration(ProcedureContext& context, const StoreEntry& store) {
  FormView& form = context.form;
  device::Transport& link = context.link;
  Reporter report(form.Status());

  // Entry check: nothing reaches the tracker unless all of it can.
  const bool pinLongEnough = form.Text(Field::PIN).size() >= 4;
  const bool passwordPresent = !form.Text(Field::Edit6).empty();
  if (!pinLongEnough || !passwordPresent) {
    form.SetInstallEnabled(false);
    report.Red(!pinLongEnough && !passwordPresent ? "Пожалуйста, введите PIN-код и пароль"
               : !pinLongEnough ? "Пожалуйста, введите PIN-код"
                                : "Пароль должем иметь как минимум 1 символ");
    return;
  }
  if (form.Text(Field::SerNum) == kNoSerialNumber) {
    report.Red("Прибор не обнаружен. Подключите прибор");
    return;
  }
  const std::optional<std::int64_t> period = WholeNumber(form.Text(Field::Edit1));
  if (!period) {
    report.Red("Период записи должен быть целым числом");
    return;
  }
  const std::optional<std::int64_t> periodSend = WholeNumber(form.Text(Field::Edit2));
  if (!periodSend) {
    report.Red("Период отсылки должен быть целым числом");
    return;
  }
  if (form.Text(Field::Edit6).size() > proto::kMaxServerPassword) {
    report.Red("Пароль должен иметь не более 8 символов");
    return;
  }
  std::optional<Refusal> refusal;
  for (const Field field : kSentFields) {
    if (!form.Encodable(field)) {
      refusal = Refusal{field, 0};
      break;
    }
  }
  const std::string password = proto::PadPassword(form.Text(Field::Edit6));
  std::optional<WriteCommands> commands;
  if (!refusal) commands = BuildCommands(form, password, refusal);
  if (refusal) {
    // A character with no Windows-1251 byte cannot be shown in the status line.
    std::string message = "Неверный символ ";
    if (refusal->character != 0) message += std::string(1, refusal->character) + " ";
    report.Red(message + "в поле \"" + Label(refusal->field) + "\"");
    return;
  }

  OpenLink open(link);
  if (!open.open()) {
    report.Red(kOpenFailureMessage);
    return;
  }

  std::string reply = Exchange(link, commands->ipPort, proto::kSetReply);
  if (reply.size() != proto::kSetReply) {
    report.Red("Ошибка настройки данных о сервере");
    return;
  }
  if (reply != proto::kSetOk) {
    report.Red("Ошибка настройки данных о сервере:", proto::TextOf(reply, 6));
    return;
  }
  report.Show(proto::TextOf(reply, 6));

  reply = Exchange(link, commands->apn, proto::kSetReply);
  if (reply.size() != proto::kSetReply) {
    report.Red("Ошибка установки настроек GPRS");
    return;
  }
  report.Show(proto::TextOf(reply, 6));

  // The inputs are sent whether their panel applies or not; a failure is reported only.
  const std::pair<const std::string*, const char*> inputs[] = {
      {&commands->sms1, "Ошибка установки настроек SMS1"},
      {&commands->sms2, "Ошибка установки настроек SMS2"}};
  for (const auto& [command, failure] : inputs) {
    reply = Exchange(link, *command, proto::kSetReply);
    if (reply.size() == proto::kSetReply) {
      report.Show(proto::TextOf(reply, 6));
    } else {
      report.Message(failure);
    }
  }

  reply = Exchange(link, commands->serNum, proto::kSetReply);
  if (reply.size() != proto::kSetReply) {
    report.Red("Ошибка установки серийного номера");
    return;
  }
  report.Show(proto::TextOf(reply, 6));

  reply = Exchange(link, commands->pin, proto::kSetReply);
  if (reply != proto::kSetOk) {
    report.Red("Ошибка установки PIN");
    return;
  }
  report.Show(proto::TextOf(reply, 6));

  reply = Exchange(link, commands->telNum, proto::kSetReply);
  if (reply != proto::kSetOk) {
    report.Red("Ошибка установки телефонного номера");
  } else {
    report.Show(proto::TextOf(reply, 6));
  }

  reply = Exchange(link, proto::kSetMaxPacket, proto::kMaxPacketReply);
  if (reply.size() != proto::kMaxPacketReply) {
    report.Red("Ошибка установки максимального пакета данных");
    return;
  }
  report.Show(std::to_string(proto::DecodeFirstByte(reply)));

  reply = Exchange(link, commands->rate, proto::kSetRateReply);
  if (reply.size() != proto::kSetRateReply) {
    report.Red("Ошибка установки периода записи");
    return;
  }
  report.Show(std::to_string(proto::DecodeFirstByte(reply)));

  reply = Exchange(link, commands->periodSend, proto::kSetPeriodSendReply);
  if (reply.size() != proto::kSetPeriodSendReply) {
    report.Red("Ошибка установки периода  отсылки данных");
    return;
  }
  report.Show(std::to_string(proto::DecodeInt32(reply)));

  form.SetText(Field::Edit6, password);
  reply = Exchange(link, commands->password, proto::kSetReply);
  if (reply.size() != proto::kSetReply) {
    report.Red("Ошибка установки пароля");
    return;
  }
  report.Show(proto::TextOf(reply, 6));

  TrackerRow row;
  row.serNum = form.Text(Field::SerNum);
  row.pin = form.Text(Field::PIN);
  row.password = password;
  row.period = *period;
  row.periodSend = *periodSend;
  row.apn = form.Text(Field::Apn);
  row.apnUser = form.Text(Field::User);
  row.apnPassword = form.Text(Field::Password);
  row.ip = form.Text(Field::ip);
  row.port = form.Text(Field::port);
  row.maxPacket = 0;
  row.telNum = form.Text(Field::TelNum);
  row.ussd = form.Text(Field::USSD);
  store(row);

  Exchange(link, proto::ChangeNdist(form.Selected(Choice::WriteMethod) == 0),
           proto::kChangeNdistReply);
  report.Show(link.CommandText);

  form.Status().SetColor(StatusColor::Black);
  report.Message("Данные успешно записаны в устройство");
  open.Close();
}

}  // namespace transfer
