#pragma once
// Every tracker setting, described once by what it is: what may be typed
// and written, the settings file's key, the register's column and grid
// title, and how the tracker is asked for it and told it. The procedures,
// the register, the window, the settings file and the command-line
// companion all walk these tables; which control of the window holds a
// setting is the window's own (app/FormFields.cpp).
//
// Texts to and from the tracker are Windows-1251 bytes; messages and titles
// are UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tracker {

// The settings, by what they are: texts, choices of two entries, and ticks.
// (Which control of the window holds each is the window's own business.)
enum class Field {
  AccessPoint,
  ApnUser,
  ApnPassword,
  Ussd,
  Phone,  // the tracker's own
  Pin,
  ServerPassword,
  ServerAddress,
  ServerPort,
  RecordPeriod,
  SendPeriod,
  Input1Phone,  // where an input's SMS goes
  Input2Phone,
  SerialNumber
};
enum class Choice { RecordMethod, Input1Trigger, Input2Trigger };
enum class Check { Input1Gprs, Input2Gprs, Input1Sms, Input2Sms };
// A value no control holds (the register's maximum packet, always 0).
struct Fixed {
  const char* value;
  // By text: each translation unit may hold its own copy of the literal.
  constexpr bool operator==(const Fixed& other) const {
    return std::string_view(value) == other.value;
  }
};
using Control = std::variant<Field, Choice, Check, Fixed>;
inline constexpr Fixed kMaxPacket{"0"};

// ---- Exchanges ------------------------------------------------------------

enum class OnFailure { Stop, GoOn };

// How a reply of the reading becomes field values.
enum class Decoder {
  Version,        // the firmware version: decides whether the inputs panel applies
  ServerAddress,  // two quoted texts
  AccessPoint,    // three quoted texts; "(null)" user and password read as empty
  Unsigned16,     // little-endian
  Signed32,       // little-endian
  Text,           // up to a zero byte
  RecordMethod,   // "NDIST=1": by time
};

// A question to the tracker. The not-set marker is a text the reply starts
// with, or a number the decoded value equals.
struct ReadStep {
  std::string_view command;
  std::size_t reply;
  std::size_t shorterReply = 0;  // another length taken as an answer; 0: none
  Decoder decoder = Decoder::Text;
  std::size_t textLength = 0;  // Text: the longest text the reply carries
  int attempts = 1;            // the step is asked again on a reply of a wrong length
  int pauseMs = 0;             // before each repeated attempt
  const char* notSetText = nullptr;
  bool hasNotSetNumber = false;
  std::int64_t notSetNumber = 0;
  bool notSetCounts = true;    // whether a setting not set asks the installer to fill it in
  bool notSetEmpties = false;  // whether the field is emptied (otherwise it keeps its text)
  OnFailure onFailure = OnFailure::Stop;
  const char* failure = nullptr;  // red
  // The settings the reply gives values to, in the order the reply has them.
  std::span<const Control> carries = {};
};

// An order to the tracker. The command is a template: each "%s" takes the
// next text of the step's settings, quoted where the template quotes it, and
// "%c" the inputs' flags byte made of the step's ticks and trigger choice.
struct WriteStep {
  std::string_view command;
  std::size_t reply = 6;
  bool answersSetOk = true;  // a tracker that takes the setting answers "SET_OK"
  bool mustBeSetOk = false;  // another answer fails the step (otherwise it is shown and passed)
  bool examined = true;      // false: the reply is read and never judged
  OnFailure onFailure = OnFailure::Stop;
  const char* failure = nullptr;
  // The settings the command carries, in the order the template takes them
  // (the flags byte's ticks and choice anywhere among them).
  std::span<const Control> carries = {};
};

// The write steps' replies of 6 bytes are shown as their text, this long.
inline constexpr std::size_t kReplyTextLength = 6;
inline constexpr std::string_view kSetOk = "SET_OK";

enum ReadStepId {
  kReadVersion,
  kReadServer,
  kReadAccess,
  kReadRecordPeriod,
  kReadSendPeriod,
  kReadPin,
  kReadServerPassword,
  kReadPhone,
  kReadRecordMethod,
  kNoRead = -1
};

// What each exchange carries, in wire order.
namespace wire {
inline constexpr Control kServer[] = {Field::ServerAddress, Field::ServerPort};
inline constexpr Control kAccess[] = {Field::AccessPoint, Field::ApnUser, Field::ApnPassword};
inline constexpr Control kRecordPeriod[] = {Field::RecordPeriod};
inline constexpr Control kSendPeriod[] = {Field::SendPeriod};
inline constexpr Control kPin[] = {Field::Pin};
inline constexpr Control kServerPassword[] = {Field::ServerPassword};
inline constexpr Control kPhone[] = {Field::Phone};
inline constexpr Control kRecordMethod[] = {Choice::RecordMethod};
inline constexpr Control kInput1[] = {Check::Input1Gprs, Check::Input1Sms, Choice::Input1Trigger,
                                      Field::Input1Phone};
inline constexpr Control kInput2[] = {Check::Input2Gprs, Check::Input2Sms, Choice::Input2Trigger,
                                      Field::Input2Phone};
inline constexpr Control kSerialNumber[] = {Field::SerialNumber};
inline constexpr Control kMaxPacketValue[] = {kMaxPacket};
}  // namespace wire

// clang-format off
// In the order they are asked.
inline constexpr ReadStep kReadSteps[] = {
    {.command = "FL_READ_VERSION$", .reply = 10, .decoder = Decoder::Version, .attempts = 5,
     .notSetCounts = false, .failure = "Ошибка чтения версии устройства"},
    {.command = "GSM_GET_IP_PORT$", .reply = 30, .decoder = Decoder::ServerAddress,
     .notSetText = "EMPTY", .onFailure = OnFailure::GoOn, .failure = "Ошибка чтения IP", .carries = wire::kServer},
    {.command = "GSM_GET_APN$", .reply = 80, .shorterReply = 40, .decoder = Decoder::AccessPoint,
     .notSetText = "EMPTY", .failure = "Ошибка чтения APN", .carries = wire::kAccess},
    {.command = "FL_GET_RATE$", .reply = 4, .decoder = Decoder::Unsigned16, .attempts = 5,
     .pauseMs = 200, .hasNotSetNumber = true, .notSetNumber = 0xFFFF,
     .failure = "Ошибка чтения периода записи", .carries = wire::kRecordPeriod},
    {.command = "GSM_GET_PERIODSEND$", .reply = 4, .decoder = Decoder::Signed32,
     .hasNotSetNumber = true, .notSetNumber = -1,
     .failure = "Ошибка чтения периода отправки", .carries = wire::kSendPeriod},
    {.command = "GSM_GET_PIN$", .reply = 4, .textLength = 4, .notSetText = "EMPT",
     .notSetEmpties = true, .failure = "Ошибка чтения pin", .carries = wire::kPin},
    {.command = "GSM_GET_PASSWORD$", .reply = 8, .textLength = 8, .notSetText = "EMPTY",
     .failure = "Ошибка чтения пароля",
     .carries = wire::kServerPassword},
    // A phone number that is not set is no fault of the configuration.
    {.command = "GSM_GET_TELNUM$", .reply = 20, .textLength = 19, .notSetText = "EMPTY",
     .notSetCounts = false, .notSetEmpties = true, .onFailure = OnFailure::GoOn,
     .failure = "Ошибка чтения номера телефона", .carries = wire::kPhone},
    {.command = "FL_GET_NDIST$", .reply = 7, .decoder = Decoder::RecordMethod,
     .notSetCounts = false, .onFailure = OnFailure::GoOn,
     .failure = "Ошибка чтения способа записи", .carries = wire::kRecordMethod},
};
// clang-format on
static_assert(std::size(kReadSteps) == kReadRecordMethod + 1, "a read step for each id, in order");
// The firmware versions from which the inputs panel applies, by variant.
inline constexpr int kInputsFromRuvo = 21;
inline constexpr int kInputsFromRuro = 10;
inline constexpr const char* kUnknownVersion = "Неизвестная версия устройства";

enum WriteStepId {
  kWriteServer,
  kWriteAccess,
  kWriteInput1,
  kWriteInput2,
  kWriteSerialNumber,
  kWritePin,
  kWritePhone,
  kWriteMaxPacket,
  kWriteRecordPeriod,
  kWriteSendPeriod,
  kWriteServerPassword,
  kWriteRecordMethod,
  kNoWrite = -1
};

// clang-format off
// In the order they are sent; the inputs are sent whether their panel
// applies or not.
inline constexpr WriteStep kWriteSteps[] = {
    {.command = "GSM_SET_IP_PORT,\"%s\",\"%s\"$", .mustBeSetOk = true,
     .failure = "Ошибка настройки данных о сервере", .carries = wire::kServer},
    {.command = "GSM_SET_APN,\"%s\",\"%s\",\"%s\"$", .failure = "Ошибка установки настроек GPRS",
     .carries = wire::kAccess},
    {.command = "GSM_SET_SMS,1,%c%s$", .onFailure = OnFailure::GoOn,
     .failure = "Ошибка установки настроек SMS1",
     .carries = wire::kInput1},
    {.command = "GSM_SET_SMS,2,%c%s$", .onFailure = OnFailure::GoOn,
     .failure = "Ошибка установки настроек SMS2",
     .carries = wire::kInput2},
    {.command = "GSM_SET_SERNUM,%s$", .failure = "Ошибка установки серийного номера",
     .carries = wire::kSerialNumber},
    {.command = "GSM_SET_PIN,%s$", .mustBeSetOk = true, .failure = "Ошибка установки PIN",
     .carries = wire::kPin},
    {.command = "GSM_SET_TELNUM,%s$", .mustBeSetOk = true, .onFailure = OnFailure::GoOn,
     .failure = "Ошибка установки телефонного номера", .carries = wire::kPhone},
    {.command = "GSM_SET_MAXPACKET,%s$", .reply = 1, .answersSetOk = false, .failure = "Ошибка установки максимального пакета данных",
     .carries = wire::kMaxPacketValue},
    {.command = "FL_SET_RATE,%s,0$", .reply = 4, .answersSetOk = false, .failure = "Ошибка установки периода записи",
     .carries = wire::kRecordPeriod},
    {.command = "GSM_SET_PERIODSEND,%s$", .reply = 4, .answersSetOk = false, .failure = "Ошибка установки периода  отсылки данных",
     .carries = wire::kSendPeriod},
    {.command = "GSM_SET_PASSWORD,%s$", .failure = "Ошибка установки пароля", .carries = wire::kServerPassword},
    {.command = "FL_CHANGE_NDIST,%s$", .reply = 7, .answersSetOk = false, .examined = false, .onFailure = OnFailure::GoOn,
     .carries = wire::kRecordMethod},
};
// clang-format on
static_assert(std::size(kWriteSteps) == kWriteRecordMethod + 1,
              "a write step for each id, in order");

// ---- Settings -------------------------------------------------------------

// What a setting gives a write step's command.
enum class Sent {
  Text,         // the field's text
  Padded,       // the field's text extended with spaces to kPaddedLength; the field keeps it
  GprsFlag,     // a tick: bit 2 of the flags byte cleared sends by GPRS
  SmsFlag,      // a tick: bit 1 cleared sends an SMS
  TriggerFlag,  // a choice: its index cleared from the flags byte
  ByTime,       // a choice: "1" for its first entry, "0" otherwise
};
inline constexpr std::size_t kPaddedLength = 8;

// What a key press may type into the field.
enum class Typing { Any, Digits, ServerPassword };

// Whether a field typed so takes the character at the keyboard (backspace
// always): the one rule the key filters, the entry check, the grid's editor,
// profiles and SIM lists all apply.
constexpr bool TypingAccepts(Typing typing, char32_t c) {
  switch (typing) {
    case Typing::Any:
      return true;
    case Typing::Digits:
      return (c >= U'0' && c <= U'9') || c == 8;
    case Typing::ServerPassword:
      for (const char32_t refused : U"\\/\":*?<>|") {
        if (c == refused && refused != 0) return false;
      }
      return true;
  }
  return false;
}

// How a text is checked, compared and stored (ticks and choices are known by
// their control).
enum class Kind {
  Text,
  WholeNumber,    // an optional sign and digits that fit 32 bits; compared as numbers
  ServerAddress,  // an IPv4 address in dotted decimal, or a host name
  Port,           // a TCP port: a whole number 1-65535, digits only
};

// Where the settings file keeps a setting; section nullptr: not kept there.
struct IniKey {
  const char* section = nullptr;
  const char* key = nullptr;
  const char* fallback = "";  // when the file lacks the key: a text, 0/1, an entry
  bool perTracker = false;    // a profile's alone: the window keeps no default of it
  // Whether a profile must give it: the window's default is no fleet's, and
  // --defaults takes it all the same, but for the server's address (a
  // documentation address: a batch written to it would reach nobody).
  enum class Profile { Optional, NeededUnlessDefaults, Needed };
  Profile profile = Profile::Optional;
};

// The register's main table; name nullptr: not recorded.
struct Column {
  const char* name = nullptr;
  char type = 'C';  // 'C' text, 'N' whole number
  int width = 0;
  bool inShortTable = false;
  bool addedLater = false;  // registers made before it existed are written without it
};

// The register grid; title nullptr: not shown.
struct GridColumn {
  const char* title = nullptr;
  int position = -1;
  int width = 0;  // 0: the grid's own width for the field
};

struct Setting {
  Control control;
  Kind kind = Kind::Text;
  const char* label = "";  // as the window labels it, for the messages that name it
  Typing typing = Typing::Any;
  // The most characters (Windows-1251 bytes) the window lets be typed, and
  // a profile or SIM list give; 0: no limit.
  int maxTyped = 0;
  // The fewest the write takes (its entry check refuses a shorter text); 0:
  // any. With maxTyped, a PIN is exactly 4 digits on the tracker: at most 4
  // typed, at least 4 written (the window's install button follows both).
  int minWritten = 0;
  // Any kind but Text: the entry check's message for a value not of it.
  const char* notOfKind = nullptr;
  IniKey ini = {};
  Column column = {};
  GridColumn grid = {};
  ReadStepId read = kNoRead;
  WriteStepId write = kNoWrite;
  Sent sent = Sent::Text;
  bool verifiable = false;  // a read reports it, so a write can be checked by reading back
  bool secret = false;      // kept out of logs
};

// Every setting, once; the order of the rows means nothing (the register's
// columns and each exchange list theirs).
inline constexpr Setting kSettings[] = {
    {.control = Field::SerialNumber,
     .label = "Серийный номер",
     .column = {.name = "SERNUM", .type = 'C', .width = 5, .inShortTable = true},
     .grid = {.title = "Серийный номер", .position = 0, .width = 52},
     .write = kWriteSerialNumber},
    {.control = Field::Pin,
     .label = "PIN - код",
     .typing = Typing::Digits,
     .maxTyped = 4,
     .minWritten = 4,
     .ini = {.section = "DEVICE", .key = "PIN", .perTracker = true},
     .column = {.name = "PIN", .type = 'C', .width = 4},
     .grid = {.title = "PIN", .position = 2, .width = 38},
     .read = kReadPin,
     .write = kWritePin,
     .verifiable = true,
     .secret = true},
    {.control = Field::ServerPassword,
     .label = "Пароль",
     .typing = Typing::ServerPassword,
     .maxTyped = 8,
     .minWritten = 1,
     .ini = {.section = "SERVER",
             .key = "ServPassDef",
             .profile = IniKey::Profile::NeededUnlessDefaults},
     .column = {.name = "PASSWORD", .type = 'C', .width = 8, .inShortTable = true},
     .grid = {.title = "Пароль", .position = 1},
     .read = kReadServerPassword,
     .write = kWriteServerPassword,
     .sent = Sent::Padded,
     .verifiable = true,
     .secret = true},
    {.control = Field::RecordPeriod,
     .kind = Kind::WholeNumber,
     .label = "Период записи",
     .typing = Typing::Digits,
     .maxTyped = 3,
     .notOfKind = "Период записи должен быть целым числом",
     .ini = {.section = "DEVICE", .key = "PeriodDef", .fallback = "5"},
     .column = {.name = "PERIOD", .type = 'N', .width = 11},
     .grid = {.title = "Период (интервал) записи", .position = 8, .width = 55},
     .read = kReadRecordPeriod,
     .write = kWriteRecordPeriod,
     .verifiable = true},
    {.control = Field::SendPeriod,
     .kind = Kind::WholeNumber,
     .label = "Период отсылки данных",
     .typing = Typing::Digits,
     .maxTyped = 5,
     .notOfKind = "Период отсылки должен быть целым числом",
     .ini = {.section = "DEVICE", .key = "PeriodSendDef", .fallback = "120"},
     .column = {.name = "PERIODSEND", .type = 'N', .width = 11},
     .grid = {.title = "Период отправки", .position = 9},
     .read = kReadSendPeriod,
     .write = kWriteSendPeriod,
     .verifiable = true},
    {.control = Field::AccessPoint,
     .label = "Точка доступа (APN)",
     .maxTyped = 50,
     .ini = {.section = "APN", .key = "ApnDef", .profile = IniKey::Profile::NeededUnlessDefaults},
     .column = {.name = "APN", .type = 'C', .width = 20},
     .grid = {.title = "Точка доступа", .position = 3, .width = 85},
     .read = kReadAccess,
     .write = kWriteAccess,
     .verifiable = true},
    {.control = Field::ApnUser,
     .label = "Имя пользователя (User)",
     .maxTyped = 30,
     .ini = {.section = "APN", .key = "UserDef"},
     .column = {.name = "APNUSER", .type = 'C', .width = 10},
     .grid = {.title = "Пользователь GPRS", .position = 4, .width = 58},
     .read = kReadAccess,
     .write = kWriteAccess,
     .verifiable = true},
    {.control = Field::ApnPassword,
     .label = "Пароль (Password)",
     .maxTyped = 30,
     .ini = {.section = "APN", .key = "PasswordDef"},
     .column = {.name = "APNPWD", .type = 'C', .width = 10},
     .grid = {.title = "Пароль GPRS", .position = 5, .width = 49},
     .read = kReadAccess,
     .write = kWriteAccess,
     .verifiable = true,
     .secret = true},
    // The server address a window or profile starts with is a documentation address.
    {.control = Field::ServerAddress,
     .kind = Kind::ServerAddress,
     .label = "IP",
     .notOfKind = "Неверный адрес сервера в поле \"IP\"",
     .ini = {.section = "SERVER",
             .key = "IP",
             .fallback = "192.0.2.1",
             .profile = IniKey::Profile::Needed},
     .column = {.name = "IP", .type = 'C', .width = 20},
     .grid = {.title = "IP сервера", .position = 6, .width = 79},
     .read = kReadServer,
     .write = kWriteServer,
     .verifiable = true},
    {.control = Field::ServerPort,
     .kind = Kind::Port,
     .label = "Порт",
     .notOfKind = "Порт должен быть целым числом от 1 до 65535",
     .ini = {.section = "SERVER", .key = "Port", .fallback = "2225"},
     .column = {.name = "PORT", .type = 'C', .width = 6},
     .grid = {.title = "порт сервера", .position = 7, .width = 54},
     .read = kReadServer,
     .write = kWriteServer,
     .verifiable = true},
    {.control = kMaxPacket,
     .kind = Kind::WholeNumber,
     .column = {.name = "MAXPACKET", .type = 'N', .width = 11},
     .write = kWriteMaxPacket},
    {.control = Field::Phone,
     .label = "Номер телефона",
     .maxTyped = 20,
     .ini = {.section = "DEVICE", .key = "TelNum", .perTracker = true},
     .column = {.name = "TELNUM", .type = 'C', .width = 20, .addedLater = true},
     .grid = {.title = "Номер телефона", .position = 10, .width = 99},
     .read = kReadPhone,
     .write = kWritePhone,
     .verifiable = true},
    {.control = Field::Ussd,
     .label = "USSD",
     .ini = {.section = "NET", .key = "USSD"},
     .column = {.name = "USSD", .type = 'C', .width = 10, .addedLater = true},
     .grid = {.title = "USSD", .position = 11}},
    // The inputs: a tracker does not report them.
    {.control = Check::Input1Gprs,
     .ini = {.section = "DEVICE", .key = "GPRS1", .fallback = "0"},
     .write = kWriteInput1,
     .sent = Sent::GprsFlag},
    {.control = Check::Input1Sms,
     .ini = {.section = "DEVICE", .key = "SMS1", .fallback = "0"},
     .write = kWriteInput1,
     .sent = Sent::SmsFlag},
    {.control = Choice::Input1Trigger,
     .ini = {.section = "DEVICE", .key = "InputBox1", .fallback = "0"},
     .write = kWriteInput1,
     .sent = Sent::TriggerFlag},
    {.control = Field::Input1Phone,
     .label = "Номер телефона входа 1",
     .maxTyped = 20,
     .ini = {.section = "DEVICE", .key = "TelNum1"},
     .write = kWriteInput1},
    {.control = Check::Input2Gprs,
     .ini = {.section = "DEVICE", .key = "GPRS2", .fallback = "0"},
     .write = kWriteInput2,
     .sent = Sent::GprsFlag},
    {.control = Check::Input2Sms,
     .ini = {.section = "DEVICE", .key = "SMS2", .fallback = "0"},
     .write = kWriteInput2,
     .sent = Sent::SmsFlag},
    {.control = Choice::Input2Trigger,
     .ini = {.section = "DEVICE", .key = "InputBox2", .fallback = "0"},
     .write = kWriteInput2,
     .sent = Sent::TriggerFlag},
    {.control = Field::Input2Phone,
     .label = "Номер телефона входа 2",
     .maxTyped = 20,
     .ini = {.section = "DEVICE", .key = "TelNum2"},
     .write = kWriteInput2},
    {.control = Choice::RecordMethod,
     .ini = {.section = "DEVICE", .key = "WriteMethod", .fallback = "0", .perTracker = true},
     .read = kReadRecordMethod,
     .write = kWriteRecordMethod,
     .sent = Sent::ByTime,
     .verifiable = true},
};

// The mobile operators the window offers, and what choosing one fills in;
// the settings file keeps the operator chosen.
struct OperatorPreset {
  std::string_view ussd, apn, user, password;
};
inline constexpr std::array<OperatorPreset, 4> kOperatorPresets = {{
    {"*100#", "internet.mts.ru", "pqv", "pqv"},
    {"*102#", "internet.beeline.ru", "quorvex", "quorvex"},
    {"*100#", "internet", "", ""},
    {"*100#", "internet.usi.ru", "", ""},
}};
inline constexpr int kOtherOperator = 4;                     // the entry that fills in nothing
inline constexpr IniKey kOperatorKey = {"NET", "Operator"};  // missing: kOtherOperator

// Where a control's setting is in kSettings; -1 for none.
constexpr int SettingIndex(const Control& control) {
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    if (kSettings[i].control == control) return static_cast<int>(i);
  }
  return -1;
}

// Each exchange carries exactly the settings whose row names it: the rows
// say which exchange, the exchange says in what order.
template <typename Step, std::size_t N, typename Id>
constexpr bool CarriesItsSettings(const Step (&steps)[N], Id Setting::*exchange) {
  for (std::size_t step = 0; step < N; ++step) {
    std::size_t named = 0;
    for (const Setting& setting : kSettings) named += setting.*exchange == static_cast<int>(step);
    if (named != steps[step].carries.size()) return false;
    for (const Control& control : steps[step].carries) {
      const int index = SettingIndex(control);
      if (index < 0 || kSettings[index].*exchange != static_cast<int>(step)) return false;
    }
  }
  return true;
}
static_assert(CarriesItsSettings(kReadSteps, &Setting::read));
static_assert(CarriesItsSettings(kWriteSteps, &Setting::write));

// The register's main table, its columns in the order of the file format
// (a table made by an older version has this order, so it never changes).
inline constexpr Control kRegisterColumns[] = {
    Field::SerialNumber, Field::Pin,         Field::ServerPassword,
    Field::RecordPeriod, Field::SendPeriod,  Field::AccessPoint,
    Field::ApnUser,      Field::ApnPassword, Field::ServerAddress,
    Field::ServerPort,   kMaxPacket,         Field::Phone,
    Field::Ussd,
};
inline constexpr std::size_t kColumnCount = std::size(kRegisterColumns);
// Every setting with a column is listed once, and only those.
static_assert([] {
  std::size_t withColumn = 0;
  for (const Setting& setting : kSettings) withColumn += setting.column.name != nullptr;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    const int index = SettingIndex(kRegisterColumns[i]);
    if (index < 0 || kSettings[index].column.name == nullptr) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kRegisterColumns[j] == kRegisterColumns[i]) return false;
    }
  }
  return withColumn == kColumnCount;
}());
inline constexpr std::array<const Setting*, kColumnCount> kColumns = [] {
  std::array<const Setting*, kColumnCount> columns{};
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    columns[column] = &kSettings[SettingIndex(kRegisterColumns[column])];
  }
  return columns;
}();
// Each choice (an input's trigger, the record method) offers two entries.
inline constexpr int kChoiceEntries = 2;

// The setting a control holds.
const Setting& SettingOf(const Control& control);
// A setting's name as a profile and its messages give it: "[SECTION] Key",
// or the window's label (the column's name) for one the settings file does
// not keep.
std::string KeyName(const Setting& setting);

// The two rules of a field's text: what its field lets be typed (the
// typing's characters, at most maxTyped), and what a write takes (that, and
// at least minWritten: a PIN is typed up to 4 digits and written as 4).
enum class Rule { Typed, Written };
// Every rule of a text's length against its setting's limits, in one place.
// Typed: at most maxTyped. Written: that, and at least minWritten (a PIN
// exactly 4). Reached: at least minWritten, however long (the install button
// follows the PIN that way while it changes, and the password always).
enum class Length { Typed, Written, Reached };
constexpr bool LengthKept(const Setting& setting, std::size_t length, Length rule) {
  const bool reached = length >= static_cast<std::size_t>(setting.minWritten);
  const bool within = setting.maxTyped == 0 || length <= static_cast<std::size_t>(setting.maxTyped);
  switch (rule) {
    case Length::Typed:
      return within;
    case Length::Written:
      return reached && within;
    case Length::Reached:
      return reached;
  }
  return false;
}
// Why a text (Windows-1251) breaks the rule for the setting, in a sentence
// that names the field; nothing when it keeps it.
std::optional<std::string> ValueProblem(const Setting& setting, std::string_view text, Rule rule);

// A whole number as the register takes it: an optional sign and digits that
// fit 32 bits. False for anything else, the empty text included.
bool ParseWholeNumber(std::string_view text, std::int64_t& value);

// Whether a text (Windows-1251) is a value of the setting's kind: any text
// for Text; for the others, as each kind says, the empty text never.
bool OfKind(const Setting& setting, std::string_view text);

// One configured tracker as the register records it: a value for each
// column, in the columns' order (texts in Windows-1251, numbers in decimal).
struct TrackerRow {
  TrackerRow();  // numbers 0, texts empty
  std::array<std::string, kColumnCount> values;

  // By the column's name; throws std::out_of_range for an unknown one.
  std::string& operator[](std::string_view column);
  const std::string& operator[](std::string_view column) const;
};

}  // namespace tracker

using tracker::TrackerRow;
