/*
 * Turns a profile's text into a tracker configuration and back. LoadProfile gets bounded, decoded
 * text from ReadInput and hands it to ParseProfile, which looks for unknown keys, fills the
 * configuration setting by setting from tracker::kSettings, and applies the operator's preset
 * last, once no value was refused and no needed key is missing. FirstProfile and ProfileText go
 * the other way: kSections gives them the order of sections, and the same table gives the keys.
 */
#include "Profile.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "CheckedValues.h"
#include "FileIo.h"
#include "IniFile.h"
#include "Settings.h"
#include "TextDecoding.h"

namespace cli {

using tracker::Setting;
using transfer::Check;
using transfer::Choice;
using transfer::Field;

std::string ReadInput(const std::string& path, const std::string& what, std::size_t most,
                      bool lines1251) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? 0 : files::OpenToRead(path);
  files::Identity status;
  std::string why;
  // A failed open must not reach IdentityOf, and errno is read straight after the call that set
  // it. Standard input skips both checks, so a pipe is taken there but not by path.
  if (fd < 0 || (!standardInput && !files::IdentityOf(fd, status))) {
    why = std::strerror(errno);
  } else if (!standardInput && !status.regular) {
    why = "это не обычный файл";  // a pipe or a device in a file's place is never waited on
  }
  std::string bytes;
  if (why.empty()) {
    char buffer[65536];
    // One byte past the most is enough to refuse it, before it fills memory.
    while (bytes.size() <= most) {
      const std::int64_t n = files::Read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = std::strerror(errno);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // The loop ends with the first read that passes the limit, so less than one buffer too much is
    // held. The message gives whole megabytes: 16 << 20 bytes is said as 16.
    if (why.empty() && bytes.size() > most) {
      why = "файл больше " + std::to_string(most >> 20) + " МБ";
    }
  }
  if (fd >= 0 && !standardInput) files::Close(fd);
  text::Decoded decoded;
  if (why.empty()) {
    decoded = text::Decode(bytes, lines1251);
    why = decoded.problem;
  }
  if (!why.empty()) {
    throw InputError(what + " \"" + (standardInput ? "стандартный ввод" : path) + "\": " + why);
  }
  // A member of a local is not moved by a plain return: without std::move the whole text would be
  // copied.
  return std::move(decoded.text);
}

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether the window's settings file has such a key: the settings, the
// operator, and the recent registers of its [FILE] section.
bool KnownKey(const settings::IniFile::Entry& entry) {
  if (SameName(entry.section, "FILE")) return true;
  if (SameName(entry.section, tracker::kOperatorKey.section) &&
      SameName(entry.key, tracker::kOperatorKey.key)) {
    return true;
  }
  for (const Setting& setting : tracker::kSettings) {
    // A setting with no section has no key in the file. The null test must come first, as a
    // string_view cannot be made from a null pointer.
    if (setting.ini.section != nullptr && SameName(entry.section, setting.ini.section) &&
        SameName(entry.key, setting.ini.key)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> LoadProfile(const std::string& path, transfer::TrackerConfig& config,
                                     const ProfileOptions& options) {
  // Lines in Windows-1251 are left to the settings file's own rule.
  return ParseProfile(ReadInput(path, "профиль", settings::kMostIniBytes, false),
                      path == "-" ? "стандартный ввод" : path, config, options);
}

// The configuration is filled while problems are still being gathered, so after a refused value or
// a missing key it is half changed and must not be used. Gathering lets one message name them all;
// refused values are thrown first, so a profile with both faults reports only those. With strict,
// the first unknown key throws before the configuration is touched.
std::vector<std::string> ParseProfile(const std::string& text, const std::string& name,
                                      transfer::TrackerConfig& config,
                                      const ProfileOptions& options) {
  const settings::IniFile ini(settings::IniFile::FromText{}, text);
  settings::CheckedValues values(ini);

  std::vector<std::string> warnings;
  for (const settings::IniFile::Entry& entry : ini.Entries()) {
    if (KnownKey(entry)) continue;
    const std::string message = "профиль \"" + name + "\", строка " + std::to_string(entry.line) +
                                ": неизвестный ключ [" + entry.section + "] " + entry.key;
    if (options.strict) throw InputError(message);
    warnings.push_back(message);
  }

  // Read before the loop, because whether a preset applies decides if the access point may be
  // missing. A profile without this key has the other operator.
  const auto operatorIndex =
      static_cast<int>(values.Number(tracker::kOperatorKey.section, tracker::kOperatorKey.key,
                                     tracker::kOtherOperator, 0, tracker::kOtherOperator));
  const bool preset = operatorIndex < static_cast<int>(tracker::kOperatorPresets.size());

  std::vector<std::string> missing;
  for (const Setting& key : tracker::kSettings) {
    if (key.ini.section == nullptr) continue;
    // A key left empty gives nothing (the first profile leaves the address so).
    const bool given = ini.Has(key.ini.section, key.ini.key) &&
                       !ini.ReadString(key.ini.section, key.ini.key, "").empty();
    // An operator's preset gives the access point, as it does in the window.
    const bool fromPreset = preset && key.control == tracker::Control(Field::AccessPoint);
    using Needed = tracker::IniKey::Profile;
    // With --defaults a NeededUnlessDefaults key may be absent, but a Needed one may not. The
    // preset excuses the access point alone: a profile that names an operator and leaves that key
    // empty passes, while its other needed keys must still be given.
    const bool needed = key.ini.profile == Needed::Needed ||
                        (key.ini.profile == Needed::NeededUnlessDefaults && !options.defaults);
    if (needed && !given && !fromPreset) {
      missing.push_back(std::string("[") + key.ini.section + "] " + key.ini.key);
    }
    // The kind of control decides how the value is read: a Field as text, a Check as 0 or 1, a
    // Choice as an index from 0 to kChoiceEntries - 1. A further kind would make std::get throw.
    if (const auto* field = std::get_if<Field>(&key.control)) {
      config.SetUtf8(*field, values.Text(key.ini.section, key.ini.key, key.ini.fallback));
      continue;
    }
    const long fallback = std::atoi(key.ini.fallback);
    if (const auto* check = std::get_if<Check>(&key.control)) {
      config.SetChecked(*check, values.Number(key.ini.section, key.ini.key, fallback, 0, 1) == 1);
    } else {
      config.Select(std::get<Choice>(key.control),
                    static_cast<int>(values.Number(key.ini.section, key.ini.key, fallback, 0,
                                                   tracker::kChoiceEntries - 1)));
    }
  }
  // Every value exactly as written, or nothing is sent.
  if (const std::vector<std::string> problems = values.Problems(); !problems.empty()) {
    std::string list;
    for (const std::string& problem : problems) list += (list.empty() ? "" : "; ") + problem;
    throw RefusedValue("профиль \"" + name + "\", " + list);
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& key : missing) list += (list.empty() ? "" : ", ") + key;
    throw InputError("профиль \"" + name + "\": нет ключей " + list +
                     (options.defaults ? " (адрес сервера окна по умолчанию — адрес из "
                                         "документации, --defaults его не даёт)"
                                       : " (--defaults: взять значения окна по умолчанию, "
                                         "кроме адреса сервера)"));
  }

  // The operator chosen in the window fills in its access point and USSD code.
  if (preset) {
    // This must follow the loop, so that the preset replaces the USSD code, access point, user and
    // password the profile gave. The test of preset keeps the index below the table's size.
    const tracker::OperatorPreset& chosen =
        tracker::kOperatorPresets[static_cast<std::size_t>(operatorIndex)];
    config.SetUtf8(Field::Ussd, std::string(chosen.ussd));
    config.SetUtf8(Field::AccessPoint, std::string(chosen.apn));
    config.SetUtf8(Field::ApnUser, std::string(chosen.user));
    config.SetUtf8(Field::ApnPassword, std::string(chosen.password));
  }
  return warnings;
}

namespace {

// A profile's sections in their order, each with what the first profile
// says of it.
struct Section {
  const char* name;
  const char* comment;
};
// FirstProfile and ProfileText both go through this list, so a setting whose section is not named
// here appears in neither. Names are matched with strcmp: their case must agree with the settings
// table's.
constexpr Section kSections[] = {
    {"SERVER",
     "; Сервер диспетчерской программы: адрес (обязательно), порт и пароль сервера\n"
     "; (не более 8 символов)."},
    {"APN", "; Точка доступа GPRS оператора SIM-карт: имя, пользователь и пароль."},
    {"NET",
     "; Оператор: 0 МТС, 1 Билайн, 2 Мегафон, 3 U-tel (их точка доступа и USSD-код\n"
     "; заменяют указанные выше), 4 другой; USSD — код запроса баланса."},
    {"DEVICE",
     "; Трекер: период отправки данных (с) и записи, способ записи (WriteMethod: 0 по\n"
     "; времени, 1 адаптивный), PIN-код SIM-карты (4 цифры) и номер телефона трекера\n"
     "; (или --pin, --telnum, --sims), входы: GPRS1/SMS1 (0 или 1), InputBox1 (0 масса,\n"
     "; 1 питание), TelNum1 — номер для SMS; так же вход 2."},
};

}  // namespace

std::string FirstProfile() {
  std::string text =
      "; Профиль vad-orador-cli: ключи файла настроек окна. Заполните и проверьте:\n"
      ";   vad-orador-cli write ПРОФИЛЬ --check\n";
  for (const Section& section : kSections) {
    text += std::string("\n") + section.comment + "\n[" + section.name + "]\n";
    if (std::strcmp(section.name, tracker::kOperatorKey.section) == 0) {
      text += std::string(tracker::kOperatorKey.key) + "=" +
              std::to_string(tracker::kOtherOperator) + "\n";
    }
    for (const Setting& key : tracker::kSettings) {
      if (key.ini.section == nullptr || std::strcmp(key.ini.section, section.name) != 0) continue;
      // The window's address is a documentation address: a profile gives its own.
      const bool own = key.ini.profile == tracker::IniKey::Profile::Needed;
      // A key the profile must give is written with nothing after the equals sign. ParseProfile
      // counts that as not given, so a first profile left unfilled is refused with the key's name.
      text += std::string(key.ini.key) + "=" +
              (own ? std::string() : settings::QuotedValue(key.ini.fallback)) + "\n";
    }
  }
  return text;
}

std::string ProfileText(const transfer::TrackerConfig& config) {
  std::string text;
  std::string section;
  for (const Section& wanted : kSections) {
    for (const Setting& key : tracker::kSettings) {
      if (key.ini.section == nullptr || std::strcmp(key.ini.section, wanted.name) != 0 ||
          !key.verifiable) {
        continue;
      }
      // The heading waits for the section's first verifiable key, so a section with none leaves no
      // empty heading. The blank line goes before each heading but the first.
      if (section != key.ini.section) {
        section = key.ini.section;
        text += (text.empty() ? "[" : "\n[") + section + "]\n";
      }
      text += std::string(key.ini.key) + "=" + settings::QuotedValue(config.Value(key)) + "\n";
    }
  }
  return text;
}

}  // namespace cli
