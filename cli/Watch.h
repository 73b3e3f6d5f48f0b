#pragma once
// Writing every tracker plugged in while the companion runs.

#include <memory>
#include <set>
#include <string>

#include "Batch.h"
#include "Output.h"
#include "Speaker.h"

namespace cli {

// Until a signal, each tracker plugged in is written once per plug; its
// exit status is that of the first that failed.
int Watch(device::FtdiApi& api, const Batch& batch, BatchRegister* reg, ProductionLog* log,
          Signals& signals);

// What both systems' watches share (each waits for plugs its own way).
// The trackers attached when the watch starts, said to be passed over.
std::set<std::string> AttachedAtStart(device::FtdiApi& api);
// The trackers among devices (their USB serial strings); those of attached
// that are no longer among them are forgotten.
std::set<std::string> ForgetUnplugged(std::set<std::string>& attached,
                                      const std::vector<AttachedDevice>& devices);
// A watch's trackers: each written, its tone played, its outcome counted.
class WatchRun {
 public:
  WatchRun();
  void Write(device::FtdiApi& api, const AttachedDevice& tracker, const Batch& batch,
             BatchRegister* reg, ProductionLog* log, Signals& signals);
  // Says the summary; the watch's exit status.
  int End(const Signals& signals);

  int result = kDone;

 private:
  Summary summary_;
  std::unique_ptr<transfer::Speaker> speaker_;
};

}  // namespace cli
