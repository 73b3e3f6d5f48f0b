#pragma once
// The production record: a CSV line per tracker that several companions
// can share.

#include <chrono>
#include <string>

#include "Companion.h"
#include "Profile.h"
#include "Signals.h"

namespace cli {

// A CSV field, quoted when it holds a separator, a quote or a line break. A
// field a spreadsheet would run as a formula (one that starts with "=",
// "@", a tab or a carriage return, or with "+" or "-" not followed by a
// plain number, as a phone number is) is given a leading apostrophe, which
// keeps it text.
std::string CsvField(const std::string& text);

// One line per tracker, appended under a lock so that companions on one log
// never mix their lines. Secrets (PIN, passwords) are not written. Only a
// regular file is opened, and its lock is waited for as the register's is.
class ProductionLog {
 public:
  static constexpr std::chrono::seconds kLockWait{5};

  // Throws InputError naming the file when it cannot be opened.
  explicit ProductionLog(const std::string& path);
  ~ProductionLog();
  ProductionLog(const ProductionLog&) = delete;
  ProductionLog& operator=(const ProductionLog&) = delete;

  // Appends the tracker's line; when it cannot (the lock not had within
  // kLockWait, a signal meanwhile, a failed write), says why in
  // outcome.logError.
  void Append(TrackerReport& outcome, Signals& signals);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace cli
