#pragma once
// The production record: a CSV line per tracker configured, by whom, and
// what the register held for it before, that the window and several
// companions can share.

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "LockWait.h"
#include "Settings.h"

namespace production {

// How configuring a tracker ended, one code per kind of failure: the
// companion's exit status, and the code every log line ends with, whoever
// wrote it.
enum Code {
  kDone = 0,
  kBadInput = 2,         // the command line, the profile or the SIM list: nothing sent
  kNoTracker = 3,        // no tracker attached, or not the one asked for
  kLinkFailure = 4,      // not opened, no answer, or a setting not taken
  kRefused = 5,          // a value the entry checks refuse: nothing sent
  kRegisterFailure = 6,  // the register could not be opened or written
  kMismatch = 7,         // the tracker keeps something else than it was sent
  kInterrupted = 8,      // a signal or a closed output ended the run before every tracker was done
  kLogFailure = 9,       // a tracker was written and recorded, but its log line was not
};

// A CSV field, quoted when it holds a separator, a quote or a line break. A
// field a spreadsheet would run as a formula (one that starts with "=",
// "@", a tab or a carriage return, or with "+" or "-" not followed by a
// plain number, as a phone number is) is given a leading apostrophe, which
// keeps it text.
std::string CsvField(const std::string& text);
// The cells of a CSV line, read back: blanks around a cell are not part of
// it, a cell in double quotes is taken without them ("" inside for one
// quote). Nothing when a quote is left open.
std::optional<std::vector<std::string>> CsvCells(std::string_view line, char separator);

// A setting's value as every output but the tracker gets it: a secret
// (PIN, password) as "***" when it is not empty.
std::string Shown(const tracker::Setting& setting, const std::string& value);

// What a line says of one tracker; texts in UTF-8.
struct Entry {
  std::string serial;
  std::string operatorName;
  // A value for each setting the settings file keeps, in kSettings order.
  std::vector<std::string> values;
  // The tracker's row in the register before (Windows-1251, as the
  // register keeps it); nothing for a tracker new to it.
  std::optional<TrackerRow> previous;
  std::string outcome;
  Code code = kDone;
};

// The name of the user running the program, for the operator's column.
std::string LoginName();

class Log {
 public:
  static constexpr std::chrono::seconds kLockWait{5};

  // Only a regular file is opened (one that is missing is made, never
  // through a link). Throws std::runtime_error naming the file.
  explicit Log(const std::string& path);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  const std::string& Path() const { return path_; }

  // Runs the wait for the log's lock; the companion lets its signals end it.
  using Waiter = std::function<files::LockWait(
      const std::function<files::LockWait(const std::function<bool()>& stop)>& wait)>;
  // Appends the entry's line (the columns' titles first in an empty file),
  // under the file's lock, waited for at most kLockWait. Gives why it was
  // not written, or nothing.
  std::optional<std::string> Append(const Entry& entry, const Waiter& waiter = {});

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace production
