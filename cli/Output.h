#pragma once
// What the companion says: a line or a JSON object per tracker, and the
// summary of a batch.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Companion.h"
#include "Options.h"

namespace cli {

// Says a line on standard error after the program's name, with what came
// from a file or a tracker made visible (see Visible).
void Say(const std::string& message);

// A JSON string, always valid UTF-8: a byte that is not (a file name in
// Windows-1251) is given as the character of its value.
std::string Json(const std::string& text);
std::string JsonList(const std::vector<std::string>& items);
// Items separated by ", ".
std::string Joined(const std::vector<std::string>& items);
// The settings a read reports, by section and key.
std::string JsonProfile(const transfer::TrackerConfig& config);

// A setting's value as a profile writes it, a secret (PIN, password) as
// "***" when it is not empty: what every output but the tracker gets.
std::string ShownValue(const transfer::TrackerConfig& config, const tracker::Setting& setting);

// The first word of a write's line: what a line counter greps for.
const char* OutcomeWord(const TrackerReport& outcome);
// Says how a tracker's write ended; false when the output is gone.
bool PrintWrite(const TrackerReport& outcome, const Options& options);
// A tracker's exit status: its write's, or the log's failure when that alone failed.
int TrackerExit(const TrackerReport& outcome);
void PrintRead(const TrackerReport& outcome, const Options& options);

// Trackers done and failed, by reason: said at the end of a batch or a watch.
class Summary {
 public:
  void Add(ExitCode exit) { ++counts_[exit]; }
  void Print() const {
    int done = 0, failed = 0;
    std::string reasons;
    for (const auto& [exit, count] : counts_) {
      if (exit == kDone) {
        done += count;
        continue;
      }
      failed += count;
      reasons += std::string(reasons.empty() ? "" : ", ") + ExitReason(exit) + " (" +
                 std::to_string(exit) + "): " + std::to_string(count);
    }
    std::fprintf(stderr, "%s: итого: проверено %d, с ошибкой %d%s%s\n", kProgram, done, failed,
                 reasons.empty() ? "" : " — ", reasons.c_str());
  }

 private:
  std::map<ExitCode, int> counts_;
};

}  // namespace cli
