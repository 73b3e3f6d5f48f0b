/*
 * Writes a configuration to a tracker, checks it where the policy asks, and records it in the
 * register. Install first settles whether a shared phone number is acceptable, then writes,
 * optionally reads back and compares, and reduces everything to one result code. The policy
 * decides whether the register is updated during the write or only after a successful read-back.
 * LogEntry turns a result into a line of the production log.
 */
#include "Install.h"

#include <algorithm>

#include "Cp1251.h"

namespace install {

using End = transfer::Outcome::End;
using production::Code;

// Returns the holders found when storing that the operator was not asked about. If the question
// named A and the store found A and B, the result is B; if nothing was asked, it is everyone
// found.
std::vector<reg::PhoneHolder> Report::HeldMeanwhile() const {
  std::vector<reg::PhoneHolder> others;
  for (const reg::PhoneHolder& holder : storedOver) {
    if (std::find(askedAbout.begin(), askedAbout.end(), holder) == askedAbout.end()) {
      others.push_back(holder);
    }
  }
  return others;
}

// Whole numbers are compared by value, so two spellings that both parse to 30 are equal. If either
// text does not parse, the comparison falls back to exact text.
bool SameValue(const tracker::Setting& setting, const std::string& sent, const std::string& kept) {
  std::int64_t a = 0, b = 0;
  if (setting.kind == tracker::Kind::WholeNumber && tracker::ParseWholeNumber(sent, a) &&
      tracker::ParseWholeNumber(kept, b)) {
    return a == b;
  }
  return sent == kept;
}

Code ReadCode(const transfer::Outcome& read) {
  if (read.end == End::Interrupted) return production::kInterrupted;
  return read.end == End::Completed && read.AllAccepted() ? production::kDone
                                                          : production::kLinkFailure;
}

// The order of the checks sets which problem is reported when there are several: how the write
// ended, then settings not taken, then the read-back, then the register.
Code WriteCode(const transfer::Outcome& write, const transfer::Outcome* readBack, bool mismatches) {
  switch (write.end) {
    case End::Refused:
      return production::kRefused;
    case End::Interrupted:
      return production::kInterrupted;
    case End::NotOpened:
    case End::Stopped:
      // A write can also be cut short by its store step, so a failed store is reported as a
      // register failure and not blamed on the link.
      return write.stored == transfer::Outcome::Stored::Failed ? production::kRegisterFailure
                                                               : production::kLinkFailure;
    case End::Completed:
      break;
  }
  if (!write.NotTaken().empty()) return production::kLinkFailure;
  if (readBack != nullptr) {
    if (const Code read = ReadCode(*readBack); read != production::kDone) return read;
    // A setting the tracker reports as never set after it was written is not kept.
    if (mismatches || readBack->notConfigured) return production::kMismatch;
  }
  if (write.stored == transfer::Outcome::Stored::Failed) return production::kRegisterFailure;
  return production::kDone;
}

Report Install(transfer::ProcedureContext& context, const transfer::TrackerConfig& config,
               const RegisterAccess* reg, const Policy& policy) {
  Report report;
  // Asked once the entry check would let the write go, before the link opens.
  if (reg != nullptr && policy.sharedPhone &&
      transfer::CheckConfiguration(config).end == End::Completed) {
    report.askedAbout = reg->holders(config.Text(transfer::Field::Phone),
                                     config.Text(transfer::Field::SerialNumber));
    // Declining returns before the write, so nothing is sent to the tracker or stored.
    if (!report.askedAbout.empty() && !policy.sharedPhone(report.askedAbout)) {
      report.declined = true;
      report.write.end = End::Refused;
      report.code = production::kRefused;
      return report;
    }
  }
  // Shared by both storing moments, so the report gets the displaced phone holders and the
  // previous row either way. If the register throws, neither field is changed.
  const auto store = [&](const TrackerRow& row) {
    reg::StoreResult stored = reg->store(row);
    report.storedOver = std::move(stored.phoneHeldBy);
    report.previous = std::move(stored.previous);
  };
  const bool storeInWrite = reg != nullptr && policy.storeWhen == StoreWhen::BeforeRecordMethod;
  report.write = transfer::WriteConfiguration(context, config,
                                              storeInWrite ? transfer::StoreEntry(store) : nullptr);
  if (storeInWrite) {
    report.stored = report.write.stored;
    report.storeError = report.write.storeError;
  }

  // What the tracker keeps now, against what it was sent.
  if (policy.storeWhen == StoreWhen::AfterReadBack && report.write.end == End::Completed) {
    report.readBack = transfer::ReadConfiguration(policy.readBack ? *policy.readBack : context);
    // Values are compared only after a complete read; otherwise settings that were never read
    // would be listed as mismatches. WriteCode reports the failed read itself.
    if (ReadCode(*report.readBack) == production::kDone) {
      for (const tracker::Setting& setting : tracker::kSettings) {
        if (!setting.verifiable) continue;
        // As sent: the server password padded, as the tracker keeps it.
        const std::string sent = report.write.config.Value(setting),
                          kept = report.readBack->config.Value(setting);
        if (!SameValue(setting, sent, kept)) {
          // Keeps the address of the table's own entry, which is why the loop takes its elements
          // by reference.
          report.mismatches.push_back({&setting, sent, kept});
        }
      }
    }
  }
  report.code = WriteCode(report.write, report.readBack ? &*report.readBack : nullptr,
                          !report.mismatches.empty());
  // Comes after the code is computed, so a mismatch or failed read-back leaves the register as it
  // was. A store failure then replaces the success code, although the tracker already holds the
  // new settings.
  if (policy.storeWhen == StoreWhen::AfterReadBack && report.code == production::kDone &&
      reg != nullptr) {
    try {
      store(*report.write.row);
      report.stored = Report::Stored::Yes;
    } catch (const reg::TableError& error) {
      report.stored = Report::Stored::Failed;
      report.storeError = error.what();
      report.code = production::kRegisterFailure;
    }
  }
  return report;
}

production::Entry LogEntry(const transfer::TrackerConfig& given, const std::string& operatorName,
                           production::Code code, bool readBack,
                           const std::optional<TrackerRow>& previous,
                           const std::vector<std::string>& notes) {
  production::Entry entry;
  entry.serial = given.Utf8(transfer::Field::SerialNumber);
  entry.operatorName = operatorName;
  for (const tracker::Setting& setting : tracker::kSettings) {
    // Settings without an ini section are left out; the rest keep the table's order.
    if (setting.ini.section != nullptr) {
      entry.values.push_back(production::Shown(setting, given.Value(setting)));
    }
  }
  entry.previous = previous;
  entry.code = code;
  // An error outranks the read-back flag; success is then worded as checked or merely written.
  // Notes follow, each after "; ".
  entry.outcome = code != production::kDone ? "ошибка" : readBack ? "проверено" : "записано";
  for (const std::string& note : notes) entry.outcome += "; " + note;
  return entry;
}

}  // namespace install
