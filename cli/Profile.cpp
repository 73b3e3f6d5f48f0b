#include "Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include "IniFile.h"
#include "SettingKeys.h"

namespace cli {

using transfer::Check;
using transfer::Choice;
using transfer::Field;
using transfer::SettingKey;

bool ReadBack(const SettingKey& key) {
  if (const auto* field = std::get_if<Field>(&key.control)) {
    // The inputs' phone numbers and the USSD code are never read from a tracker.
    return *field != Field::TelNum1 && *field != Field::TelNum2 && *field != Field::USSD;
  }
  if (const auto* choice = std::get_if<Choice>(&key.control)) return *choice == Choice::WriteMethod;
  return false;  // the inputs' ticks
}

std::string ValueOf(const HeadlessForm& form, const SettingKey& key) {
  if (const auto* field = std::get_if<Field>(&key.control)) return form.Utf8(*field);
  if (const auto* check = std::get_if<Check>(&key.control)) return form.Checked(*check) ? "1" : "0";
  return std::to_string(form.Selected(std::get<Choice>(key.control)));
}

void LoadProfile(const std::string& path, HeadlessForm& form) {
  // The settings file reads a missing or unreadable file as empty; a profile
  // must be there.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const std::string why = fd < 0 ? std::strerror(errno) : "это не обычный файл";
    if (fd >= 0) ::close(fd);
    throw InputError("профиль \"" + path + "\": " + why);
  }
  ::close(fd);

  const settings::IniFile ini(path);
  for (const SettingKey& key : transfer::kSettingKeys) {
    const std::string where = "профиль \"" + path + "\", [" + key.section + "] " + key.key;
    const std::string value = ini.ReadString(key.section, key.key, key.fallback);
    if (const auto* field = std::get_if<Field>(&key.control)) {
      form.SetUtf8(*field, value);
      continue;
    }
    long number = 0;
    if (!settings::ParseInteger(value, number)) throw InputError(where + ": не число: " + value);
    if (const auto* check = std::get_if<Check>(&key.control)) {
      if (number != 0 && number != 1) throw InputError(where + ": ожидается 0 или 1: " + value);
      form.SetChecked(*check, number == 1);
    } else {
      if (number < 0 || number >= transfer::kChoiceEntries) {
        throw InputError(where + ": ожидается 0 или 1: " + value);
      }
      form.Select(std::get<Choice>(key.control), static_cast<int>(number));
    }
  }
}

std::string ProfileText(const HeadlessForm& form) {
  std::string text;
  std::string section;
  for (const char* wanted : {"SERVER", "APN", "NET", "DEVICE"}) {
    for (const SettingKey& key : transfer::kSettingKeys) {
      if (std::strcmp(key.section, wanted) != 0 || !ReadBack(key)) continue;
      if (section != key.section) {
        section = key.section;
        text += (text.empty() ? "[" : "\n[") + section + "]\n";
      }
      text += std::string(key.key) + "=" + settings::QuotedValue(ValueOf(form, key)) + "\n";
    }
  }
  return text;
}

}  // namespace cli
