#pragma once
// What the command-line companion does to one tracker: read it, or write a
// profile into it and read it back to see that it keeps what was sent.

#include <memory>
#include <string>
#include <vector>

#include "DbfTable.h"
#include "FtdiApi.h"
#include "HeadlessForm.h"
#include "TrackerRow.h"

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
  std::vector<Mismatch> mismatches;
  HeadlessForm found;  // what a read brought back
};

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
// Writes the form (a profile with this tracker's PIN and phone number) and
// reads the tracker back. Without a register nothing is recorded.
Outcome WriteTracker(device::FtdiApi& api, const AttachedDevice& tracker, HeadlessForm form,
                     Register* reg);

}  // namespace cli
