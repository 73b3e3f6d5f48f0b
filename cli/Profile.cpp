#include "Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include "IniFile.h"
#include "Settings.h"

namespace cli {

using tracker::Setting;
using transfer::Check;
using transfer::Choice;
using transfer::Field;

std::string ValueOf(const HeadlessForm& form, const Setting& setting) {
  if (const auto* field = std::get_if<Field>(&setting.control)) return form.Utf8(*field);
  if (const auto* check = std::get_if<Check>(&setting.control)) {
    return form.Checked(*check) ? "1" : "0";
  }
  if (const auto* choice = std::get_if<Choice>(&setting.control)) {
    return std::to_string(form.Selected(*choice));
  }
  return std::get<tracker::Fixed>(setting.control).value;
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
  for (const Setting& key : tracker::kSettings) {
    if (key.ini.section == nullptr) continue;
    const std::string where = "профиль \"" + path + "\", [" + key.ini.section + "] " + key.ini.key;
    const std::string value = ini.ReadString(key.ini.section, key.ini.key, key.ini.fallback);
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
      if (number < 0 || number >= tracker::kChoiceEntries) {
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
    for (const Setting& key : tracker::kSettings) {
      if (key.ini.section == nullptr || std::strcmp(key.ini.section, wanted) != 0 ||
          !key.verifiable) {
        continue;
      }
      if (section != key.ini.section) {
        section = key.ini.section;
        text += (text.empty() ? "[" : "\n[") + section + "]\n";
      }
      text += std::string(key.ini.key) + "=" + settings::QuotedValue(ValueOf(form, key)) + "\n";
    }
  }
  return text;
}

}  // namespace cli
