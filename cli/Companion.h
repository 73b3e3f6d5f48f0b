#pragma once
// What the command-line companion does to one tracker: read it, or write a
// profile into it, read it back to see that it keeps what was sent, and only
// then record it in the register.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FtdiApi.h"
#include "Install.h"
#include "Procedures.h"
#include "ProductionRecord.h"
#include "Register.h"
#include "Settings.h"
#include "TrackerConfig.h"

namespace cli {

// Exit codes, those of the log's lines; a batch ends with the first one met.
using ExitCode = production::Code;
using enum production::Code;
// What an exit code says, in a few words (for summaries and the log).
const char* ExitReason(ExitCode exit);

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

struct TrackerReport {
  std::string serNum;
  ExitCode exit = kDone;
  std::vector<std::string> messages;      // the procedures' own, UTF-8, in the order shown
  std::vector<std::string> notTaken;      // settings the tracker did not take, by key name
  std::vector<Mismatch> mismatches;       // settings it keeps otherwise
  std::vector<std::string> unverifiable;  // settings it took and a read cannot report
  bool sent = false;                      // anything reached the tracker
  bool verified = false;                  // the read-back found every setting it reports
  enum class Record { NotAsked, Stored, Failed };
  Record record = Record::NotAsked;
  std::string registerError;  // why the register did not record the tracker
  std::string logError;       // why the production log has no line for it
  // The phone number's other holders, written all the same: by
  // --allow-duplicate-phone, or found only under the store's lock.
  std::vector<std::string> sharedPhone;
  // The tracker's row in the register before it was stored; nothing for a
  // tracker new to it, or not stored.
  std::optional<TrackerRow> previous;
  transfer::TrackerConfig written;  // what a write was given
  transfer::TrackerConfig found;    // what a read brought back
};

// The register a write records each tracker in, for a whole batch. Files
// that exist are opened at once; a register that does not exist yet is
// created at its first row, its folder checked at once.
class BatchRegister {
 public:
  // Throws reg::TableError naming the file or folder. Read-only (--check):
  // only the main table is read, and nothing is made or written.
  explicit BatchRegister(const std::string& path, bool readOnly = false);
  // The other trackers' rows that held the row's phone number under the
  // store's lock (it is stored all the same).
  reg::StoreResult Store(const TrackerRow& row);
  // The other trackers' rows that hold the phone number (UTF-8) now.
  std::vector<reg::PhoneHolder> PhoneHeldBy(const std::string& phone, const std::string& serNum);

 private:
  void Open();
  reg::Register register_;
  bool open_ = false;
};

// Asked before each exchange: true ends the tracker's procedure there.
using Interrupted = std::function<bool()>;

TrackerReport ReadTracker(device::FtdiApi& api, const AttachedDevice& tracker,
                          const Interrupted& interrupted = {});
// Writes the configuration (a profile with this tracker's PIN and phone number),
// reads the tracker back, and records it in the register (if any) once it
// keeps every setting it reports.
TrackerReport WriteTracker(device::FtdiApi& api, const AttachedDevice& tracker,
                           transfer::TrackerConfig config, BatchRegister* reg,
                           const Interrupted& interrupted = {});

// A phone number held by other trackers' rows, said as the companion says it.
std::string SharedPhoneText(const std::string& phone, const std::string& serNum,
                            const std::vector<reg::PhoneHolder>& holders);

}  // namespace cli
