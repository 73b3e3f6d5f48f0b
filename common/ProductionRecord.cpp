#include "ProductionRecord.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "Cp1251.h"
#include "RegularFile.h"

namespace production {

std::string CsvField(const std::string& text) {
  const auto plainNumber = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const bool formula =
      !text.empty() &&
      (text[0] == '=' || text[0] == '@' || text[0] == '\t' || text[0] == '\r' ||
       ((text[0] == '+' || text[0] == '-') && !plainNumber(std::string_view(text).substr(1))));
  const std::string cell = formula ? "'" + text : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string Shown(const tracker::Setting& setting, const std::string& value) {
  return setting.secret && !value.empty() ? "***" : value;
}

std::string LoginName() {
  if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr) return user->pw_name;
  return std::to_string(::geteuid());
}

Log::Log(const std::string& path) : path_(path) {
  for (int attempt = 0; fd_ < 0 && attempt < 10; ++attempt) {
    const files::Located at(path);
    if (at.refusal == files::Refusal::None && at.file < 0) {
      // Made here, never through a link; one another program made first is opened.
      fd_ = ::openat(at.folder, at.name.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0644);
      if (fd_ < 0 && errno == EEXIST) continue;
      if (fd_ < 0) throw std::runtime_error("журнал \"" + path + "\": " + std::strerror(errno));
    } else {
      const files::Opened opened = at.Open(O_WRONLY | O_APPEND | O_NONBLOCK);
      if (opened.fd < 0) {
        throw std::runtime_error("журнал \"" + path + "\": " + files::Describe(opened));
      }
      fd_ = opened.fd;
    }
  }
  if (fd_ < 0) throw std::runtime_error("журнал \"" + path + "\": " + std::strerror(EEXIST));
}

Log::~Log() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> Log::Append(const Entry& entry, const Waiter& waiter) {
  std::string header = "время,рабочее место,оператор,серийный номер";
  std::string line;
  std::size_t value = 0;
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (setting.ini.section == nullptr) continue;
    header += "," + CsvField(tracker::KeyName(setting));
    line += "," + CsvField(value < entry.values.size() ? entry.values[value] : std::string());
    ++value;
  }
  // The row as the register had it: what was changed, and from what.
  for (const tracker::Setting* setting : tracker::kColumns) {
    if (setting->ini.section == nullptr) continue;
    header += "," + CsvField("прежнее " + tracker::KeyName(*setting));
    const std::string before =
        entry.previous ? Cp1251ToUtf8((*entry.previous)[setting->column.name]) : std::string();
    line += "," + CsvField(Shown(*setting, before));
  }
  header += ",итог,код\n";
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &local);
  line = std::string(when) + "," + CsvField(host) + "," + CsvField(entry.operatorName) + "," +
         CsvField(entry.serial) + line + "," + CsvField(entry.outcome) + "," +
         std::to_string(entry.code) + "\n";

  const timespec deadline = files::DeadlineIn(kLockWait);
  const auto wait = [&](const std::function<bool()>& stop) {
    return files::WaitForWriteLock(fd_, 0, 0, deadline, stop);
  };
  switch (waiter ? waiter(wait) : wait({})) {
    case files::LockWait::Locked:
      break;
    case files::LockWait::TimedOut:
      return "журнал \"" + path_ + "\" занят другой программой дольше " +
             std::to_string(kLockWait.count()) + " с, строка не записана";
    case files::LockWait::Stopped:
      return "журнал \"" + path_ + "\": ожидание прервано сигналом, строка не записана";
    case files::LockWait::Failed:
      return "журнал \"" + path_ + "\": " + std::strerror(errno);
  }
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  const std::string text = (end == 0 ? header : "") + line;
  // Written to its end, or the call that could not go on says why (a full
  // disk, a size limit).
  std::size_t done = 0;
  ssize_t wrote = 0;
  while (done < text.size() && (wrote = ::write(fd_, text.data() + done, text.size() - done)) > 0) {
    done += static_cast<std::size_t>(wrote);
  }
  std::optional<std::string> failure;
  if (done < text.size()) {
    failure = "журнал \"" + path_ + "\": " + std::strerror(errno);
    // Never half a line: the lock is still held, so the file is cut back
    // to where it ended.
    if (end < 0 || ::ftruncate(fd_, end) != 0) *failure += ", последняя строка не закончена";
  }
  struct flock unlock {};
  unlock.l_type = F_UNLCK;
  unlock.l_whence = SEEK_SET;
  ::fcntl(fd_, F_SETLK, &unlock);
  return failure;
}

}  // namespace production
