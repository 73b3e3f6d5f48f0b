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
  production::Entry entry;
  entry.serial = outcome.serNum;
  entry.operatorName = operator_;
  entry.previous = outcome.previous;
  entry.outcome = OutcomeWord(outcome);
  entry.code = outcome.exit;
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (setting.ini.section != nullptr)
      entry.values.push_back(ShownValue(outcome.written, setting));
  }
  // A phone number written though another tracker holds it is said with
  // the outcome.
  for (const std::string& shared : outcome.sharedPhone) entry.outcome += "; " + shared;
  const std::optional<std::string> failure =
      log_.Append(entry, [&signals](const auto& wait) { return signals.Interruptible(wait); });
  if (failure) {
    outcome.logError =
        *failure +
        (outcome.record == TrackerReport::Record::Stored ? " (трекер уже в реестре)" : "");
  }
}

}  // namespace cli
