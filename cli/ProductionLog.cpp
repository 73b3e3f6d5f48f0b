#include "ProductionLog.h"

#include "Output.h"
#include "Profile.h"

namespace cli {

production::Log ProductionLog::Open(const std::string& path) {
  try {
    return production::Log(path);
  } catch (const std::runtime_error& error) {
    throw InputError(error.what());
  }
}

ProductionLog::ProductionLog(const std::string& path, std::string operatorName)
    : log_(Open(path)), operator_(std::move(operatorName)) {}

void ProductionLog::Append(TrackerReport& outcome, Signals& signals) {
  // A phone number written though another tracker holds it is said with
  // the outcome.
  production::Entry entry = install::LogEntry(outcome.written, operator_, outcome.exit, true,
                                              outcome.previous, outcome.sharedPhone);
  entry.serial = outcome.serNum;  // also for a tracker refused before it had a configuration
  const std::optional<std::string> failure = log_.Append(
      entry, [&signals](const Signals::Wait& wait) { return signals.Interruptible(wait); });
  if (failure) {
    outcome.logError =
        *failure +
        (outcome.record == TrackerReport::Record::Stored ? " (трекер уже в реестре)" : "");
  }
}

}  // namespace cli
