#pragma once
// What the command-line companion does to one tracker: read it, or write a
// profile into it and read it back to see that it keeps what was sent.

#include <memory>
#include <string>
#include <vector>

#include "DbfTable.h"
#include "FtdiApi.h"
#include "HeadlessForm.h"
#include "Procedures.h"
#include "Settings.h"

namespace cli {

// Exit codes, one per kind of failure; a batch ends with the first one met.
enum ExitCode {
  kDone = 0,
  kBadInput = 2,         // the command line, the profile or the SIM list: nothing sent
  kNoTracker = 3,        // no tracker attached, or not the one asked for
  kLinkFailure = 4,      // not opened, no answer, or a setting not taken
  kRefused = 5,          // a value the entry checks refuse: nothing sent
  kRegisterFailure = 6,  // the register could not be opened or written
  kMismatch = 7,         // the tracker keeps something else than it was sent
};

struct AttachedDevice {
  unsigned index;
  std::string description, usbSerial;
  bool tracker;        // a tracker's description and a serial number in 1..99999
  std::string serNum;  // as the window shows it; for trackers
};
std::vector<AttachedDevice> AttachedDevices(device::FtdiApi& api);

struct Mismatch {
  std::string key, sent, kept;  // "[SECTION] Key", UTF-8
};

struct Outcome {
  std::string serNum;
  ExitCode exit = kDone;
  std::vector<std::string> messages;  // UTF-8, in the order shown
  std::vector<std::string> notTaken;  // the settings the tracker did not take, by key name
  std::vector<Mismatch> mismatches;
  std::string registerError;  // why the register did not record the tracker
  HeadlessForm found;         // what a read brought back
};

// What a read's outcome means for the exit code: a step that failed is a
// failure of the link; a tracker never configured is none.
ExitCode ReadExitCode(const transfer::Outcome& read);
// What a write's outcome, its read-back and the comparison of the two mean.
// The read-back and the comparison count only when the write completed.
ExitCode WriteExitCode(const transfer::Outcome& write, const transfer::Outcome& readBack,
                       bool mismatches);
// Whether the tracker keeps what it was sent; numbers are compared as
// numbers ("05" sent is 5 kept).
bool SameValue(const tracker::Setting& setting, const std::string& sent, const std::string& kept);

// The register a write records each tracker in, opened once for a batch.
class Register {
 public:
  // Throws reg::TableError naming the file.
  explicit Register(const std::string& path);
  void Store(const TrackerRow& row);

 private:
  reg::DbfTable main_, short_;
};

Outcome ReadTracker(device::FtdiApi& api, const AttachedDevice& tracker);
// Writes the form (a profile with this tracker's PIN and phone number),
// reads the tracker back, and records it in the register (if any) once it
// keeps every setting it was sent.
Outcome WriteTracker(device::FtdiApi& api, const AttachedDevice& tracker, HeadlessForm form,
                     Register* reg);

}  // namespace cli
