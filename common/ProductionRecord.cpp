#include "ProductionRecord.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Cp1251.h"
#include "FileIo.h"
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
  return files::LoginName();
}

Log::Log(const std::string& path) : path_(path) {
  for (int attempt = 0; fd_ < 0 && attempt < 10; ++attempt) {
    const files::Located at(path);
    if (at.refusal == files::Refusal::None && at.file < 0) {
      // Made here, never through a link; one another program made first is opened.
      const files::Opened made = at.Create(O_RDWR | O_APPEND, 0644);
      if (made.fd < 0 && made.error == EEXIST) continue;
      if (made.fd < 0) {
        throw std::runtime_error("журнал \"" + path + "\": " + files::Describe(made));
      }
      fd_ = made.fd;
    } else {
      const files::Opened opened = at.Open(O_RDWR | O_APPEND);
      if (opened.fd < 0) {
        throw std::runtime_error("журнал \"" + path + "\": " + files::Describe(opened));
      }
      fd_ = opened.fd;
    }
  }
  if (fd_ < 0) throw std::runtime_error("журнал \"" + path + "\": " + std::strerror(EEXIST));
}

Log::~Log() {
  if (fd_ >= 0) files::Close(fd_);
}

std::optional<std::vector<std::string>> CsvCells(std::string_view line, char separator) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  const auto trimmed = [&blank](std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
  };
  std::vector<std::string> cells;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && blank(line[at])) ++at;
    std::string cell;
    if (at < line.size() && line[at] == '"') {
      for (++at;; ++at) {
        if (at >= line.size()) return std::nullopt;
        if (line[at] != '"') {
          cell += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          cell += '"';
          ++at;
        } else {
          ++at;
          break;
        }
      }
    }
    // What follows the quotes, or the whole cell without them.
    const std::size_t end = std::min(line.find(separator, at), line.size());
    cell += trimmed(line.substr(at, end - at));
    cells.push_back(std::move(cell));
    if (end == line.size()) return cells;
    at = end + 1;
  }
}

std::optional<std::string> Log::Append(const Entry& entry, const Waiter& waiter) {
  // Each cell under its column's title: a log kept across versions that
  // order or add settings otherwise is followed by its own header.
  std::vector<std::pair<std::string, std::string>> cells;  // title, cell
  const auto cell = [&cells](const std::string& title, const std::string& text) {
    cells.emplace_back(title, CsvField(text));
  };
  const std::string host = files::HostName();
  // The zone as "+0300" on every system (Windows' strftime names it instead).
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  const std::tm local = files::LocalTime(now);
  const long offset = files::UtcOffset(now), minutes = (offset < 0 ? -offset : offset) / 60;
  const std::size_t length = std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(when + length, sizeof when - length, "%c%02ld%02ld", offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  cells.emplace_back("время", when);
  cell("рабочее место", host);
  cell("оператор", entry.operatorName);
  cell("серийный номер", entry.serial);
  std::size_t value = 0;
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (setting.ini.section == nullptr) continue;
    cell(tracker::KeyName(setting), value < entry.values.size() ? entry.values[value] : "");
    ++value;
  }
  // The row as the register had it: what was changed, and from what.
  for (const tracker::Setting* setting : tracker::kColumns) {
    if (setting->ini.section == nullptr) continue;
    const std::string before =
        entry.previous ? Cp1251ToUtf8((*entry.previous)[setting->column.name]) : std::string();
    cell("прежнее " + tracker::KeyName(*setting), Shown(*setting, before));
  }
  cell("итог", entry.outcome);
  cells.emplace_back("код", std::to_string(entry.code));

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
  const std::int64_t end = files::SizeOf(fd_);
  std::string text;
  std::optional<std::string> failure;
  if (end == 0) {
    // A new log: the columns' titles first, in this program's order.
    for (const auto& [title, _] : cells) text += (text.empty() ? "" : ",") + CsvField(title);
    text += "\n";
    for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + cells[i].second;
  } else {
    // The log's own order; a column it lacks is never put where another's is.
    std::string first(64 * 1024, '\0');
    const std::int64_t got = files::ReadAt(fd_, first.data(), first.size(), 0);
    first.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    first = first.substr(0, first.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // A header that is no CSV line names no column.
    const std::vector<std::string> titles =
        CsvCells(first, ',').value_or(std::vector<std::string>{});
    std::string missing;
    for (const auto& [title, _] : cells) {
      if (std::find(titles.begin(), titles.end(), title) == titles.end()) {
        missing += (missing.empty() ? "" : ", ") + title;
      }
    }
    if (!missing.empty()) {
      failure = "журнал \"" + path_ + "\": в его заголовке нет столбцов " + missing +
                "; строка не записана. Начните новый журнал: переименуйте этот файл";
    }
    for (std::size_t i = 0; i < titles.size() && !failure; ++i) {
      const auto found = std::find_if(cells.begin(), cells.end(),
                                      [&](const auto& c) { return c.first == titles[i]; });
      text += (i ? "," : "") + (found != cells.end() ? found->second : std::string());
    }
  }
  text += "\n";
  // Written to its end, or the call that could not go on says why (a full
  // disk, a size limit).
  std::size_t done = 0;
  std::int64_t wrote = 0;
  while (!failure && done < text.size() &&
         (wrote = files::Write(fd_, text.data() + done, text.size() - done)) > 0) {
    done += static_cast<std::size_t>(wrote);
  }
  if (!failure && done < text.size()) {
    failure = "журнал \"" + path_ + "\": " + std::strerror(errno);
    // Never half a line: the lock is still held, so the file is cut back
    // to where it ended.
    if (end < 0 || !files::Truncate(fd_, end)) *failure += ", последняя строка не закончена";
  }
  files::Unlock(fd_, 0, 0);
  return failure;
}

}  // namespace production
