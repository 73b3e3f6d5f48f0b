#include "ProductionLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "LockWait.h"
#include "Output.h"
#include "RegularFile.h"

namespace cli {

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

ProductionLog::ProductionLog(const std::string& path) : path_(path) {
  for (int attempt = 0; fd_ < 0 && attempt < 10; ++attempt) {
    const files::Located at(path);
    if (at.refusal == files::Refusal::None && at.file < 0) {
      // Made here, never through a link; one another companion made first is opened.
      fd_ = ::openat(at.folder, at.name.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0644);
      if (fd_ < 0 && errno == EEXIST) continue;
      if (fd_ < 0) throw InputError("журнал \"" + path + "\": " + std::strerror(errno));
    } else {
      const files::Opened opened = at.Open(O_WRONLY | O_APPEND | O_NONBLOCK);
      if (opened.fd < 0) {
        throw InputError("журнал \"" + path + "\": " + files::Describe(opened));
      }
      fd_ = opened.fd;
    }
  }
  if (fd_ < 0) throw InputError("журнал \"" + path + "\": " + std::strerror(EEXIST));
}

ProductionLog::~ProductionLog() {
  if (fd_ >= 0) ::close(fd_);
}

void ProductionLog::Append(TrackerReport& outcome, Signals& signals) {
  std::string line;
  std::string header = "время,рабочее место,серийный номер";
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (setting.ini.section == nullptr) continue;
    header += "," + CsvField(tracker::KeyName(setting));
    line += "," + CsvField(ShownValue(outcome.written, setting));
  }
  header += ",итог,код\n";
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &local);
  // A phone number written though another tracker holds it is said with
  // the outcome: the log keeps its columns.
  std::string said = OutcomeWord(outcome);
  for (const std::string& shared : outcome.sharedPhone) said += "; " + shared;
  line = std::string(when) + "," + CsvField(host) + "," + outcome.serNum + line + "," +
         CsvField(said) + "," + std::to_string(outcome.exit) + "\n";

  const timespec deadline = files::DeadlineIn(kLockWait);
  const files::LockWait wait = signals.Interruptible([&](const std::function<bool()>& stop) {
    return files::WaitForWriteLock(fd_, 0, 0, deadline, stop);
  });
  const std::string whose =
      outcome.record == TrackerReport::Record::Stored ? " (трекер уже в реестре)" : "";
  switch (wait) {
    case files::LockWait::Locked:
      break;
    case files::LockWait::TimedOut:
      outcome.logError = "журнал \"" + path_ + "\" занят другой программой дольше " +
                         std::to_string(kLockWait.count()) + " с, строка не записана" + whose;
      return;
    case files::LockWait::Stopped:
      outcome.logError =
          "журнал \"" + path_ + "\": ожидание прервано сигналом, строка не записана" + whose;
      return;
    case files::LockWait::Failed:
      outcome.logError = "журнал \"" + path_ + "\": " + std::strerror(errno) + whose;
      return;
  }
  const bool empty = ::lseek(fd_, 0, SEEK_END) == 0;
  const std::string text = (empty ? header : "") + line;
  const bool written = ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  struct flock unlock {};
  unlock.l_type = F_UNLCK;
  unlock.l_whence = SEEK_SET;
  ::fcntl(fd_, F_SETLK, &unlock);
  if (!written) outcome.logError = "журнал \"" + path_ + "\": " + std::strerror(error) + whose;
}

}  // namespace cli
