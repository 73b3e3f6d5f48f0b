#pragma once
// Installing a configuration in a tracker, as both faces do it: the entry
// check, the question about a phone number the register gives another
// tracker, the write, the register's row (before the record method's
// command, or once a read-back found the tracker keeps what it was sent),
// and what the production log's line says of it. One step, no window: the
// window shows its report, the companion prints it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Procedures.h"
#include "ProductionRecord.h"
#include "Register.h"

namespace install {

// When the register records the tracker.
enum class StoreWhen {
  BeforeRecordMethod,  // in the write, before its last command (the window)
  AfterReadBack,       // once a read-back found every setting it reports kept (the companion)
};

// The register as the step uses it: who holds a phone number (Windows-1251),
// and the store. Either throws reg::TableError naming the file.
struct RegisterAccess {
  std::function<std::vector<reg::PhoneHolder>(const std::string& phone, const std::string& serNum)>
      holders;
  std::function<reg::StoreResult(const TrackerRow& row)> store;
};

struct Policy {
  StoreWhen storeWhen = StoreWhen::BeforeRecordMethod;
  // AfterReadBack: the read-back's own context (the same link; its events
  // its own).
  transfer::ProcedureContext* readBack = nullptr;
  // Asked before anything is sent when the register gives the tracker's
  // phone number to other trackers: true writes it all the same. Unset:
  // not asked (written all the same).
  std::function<bool(const std::vector<reg::PhoneHolder>& holders)> sharedPhone;
};

// A setting the tracker keeps otherwise than it was sent.
struct Mismatch {
  const tracker::Setting* setting;
  std::string sent, kept;  // as a profile writes them
};

struct Report {
  transfer::Outcome write;
  std::optional<transfer::Outcome> readBack;  // AfterReadBack, once the write completed
  std::vector<Mismatch> mismatches;
  // The phone number's other holders: as asked about (declined: the
  // answer was no, and nothing was sent), and as the store found them.
  std::vector<reg::PhoneHolder> askedAbout, storedOver;
  bool declined = false;
  // Whether the register recorded the tracker (as the write reports it).
  using Stored = transfer::Outcome::Stored;
  Stored stored = Stored::NotAsked;
  std::string storeError;
  std::optional<TrackerRow> previous;  // the tracker's row before the store
  production::Code code = production::kDone;

  // Holders found under the store's lock that were not asked about.
  std::vector<reg::PhoneHolder> HeldMeanwhile() const;
};

// reg: nothing records the tracker when null.
Report Install(transfer::ProcedureContext& context, const transfer::TrackerConfig& config,
               const RegisterAccess* reg, const Policy& policy);

// Whether a setting's value sent and kept are the same; numbers as numbers
// ("05" sent is 5 kept).
bool SameValue(const tracker::Setting& setting, const std::string& sent, const std::string& kept);

// What a read's outcome means as a code: a step that failed is a failure of
// the link; a tracker never configured is none; a read the caller
// interrupted is an interruption.
production::Code ReadCode(const transfer::Outcome& read);
// What a write's outcome, its read-back (none: not read back) and their
// comparison mean; the read-back counts only when the write completed.
production::Code WriteCode(const transfer::Outcome& write, const transfer::Outcome* readBack,
                           bool mismatches);

// The production log's line of an install, the one mapping of how it ended
// to the log's words: the values as given (secrets masked), the row before
// (nothing when not stored), "проверено" for a tracker read back and kept,
// "записано" for one written without a read-back, "ошибка" otherwise, the
// code; notes follow the word.
production::Entry LogEntry(const transfer::TrackerConfig& given, const std::string& operatorName,
                           production::Code code, bool readBack,
                           const std::optional<TrackerRow>& previous,
                           const std::vector<std::string>& notes = {});

}  // namespace install
