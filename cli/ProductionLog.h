#pragma once
// The companion's production record: a line per tracker of the batch, in
// the log the window keeps too.

#include <string>

#include "Companion.h"
#include "ProductionRecord.h"
#include "Signals.h"

namespace cli {

class ProductionLog {
 public:
  // Throws InputError naming the file when it cannot be opened.
  ProductionLog(const std::string& path, std::string operatorName);

  // Appends the tracker's line; when it cannot (the lock not had within
  // the log's wait, a signal meanwhile, a failed write), says why in
  // outcome.logError.
  void Append(TrackerReport& outcome, Signals& signals);

 private:
  static production::Log Open(const std::string& path);
  production::Log log_;
  std::string operator_;
};

}  // namespace cli
