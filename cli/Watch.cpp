/*
 * Holds the steps of a watch for plugged-in trackers: a set of USB serial strings marks those to
 * pass over, ForgetUnplugged drops the absent ones so that a tracker plugged in again counts as
 * new, and WatchRun writes each and tallies the outcomes.
 */
#include "Watch.h"

#include <cstdio>

namespace cli {

std::set<std::string> AttachedAtStart(device::FtdiApi& api) {
  std::set<std::string> attached;
  for (const AttachedDevice& d : AttachedDevices(api)) {
    if (!d.tracker) continue;
    attached.insert(d.usbSerial);
    std::fprintf(stderr,
                 "%s: трекер %s уже подключён и не записывается; отключите и подключите его\n",
                 kProgram, d.serNum.c_str());
  }
  std::fprintf(stderr, "%s: ожидание трекеров (Ctrl+C — завершить)\n", kProgram);
  return attached;
}

std::set<std::string> ForgetUnplugged(std::set<std::string>& attached,
                                      const std::vector<AttachedDevice>& devices) {
  std::set<std::string> present;
  for (const AttachedDevice& d : devices) {
    if (d.tracker) present.insert(d.usbSerial);
  }
  std::erase_if(attached,
                [&present](const std::string& serial) { return present.count(serial) == 0; });
  return present;
}

WatchRun::WatchRun() : speaker_(transfer::SystemSpeaker()) {}

void WatchRun::Write(device::FtdiApi& api, const AttachedDevice& tracker, const Batch& batch,
                     BatchRegister* reg, ProductionLog* log, Signals& signals) {
  const TrackerReport outcome = WriteOne(api, tracker, batch, reg, log, signals);
  summary_.Add(outcome.exit);
  speaker_->Tone(outcome.exit == kDone ? 880 : 220, outcome.exit == kDone ? 150 : 600);
  // The first failure stays as the watch's status. TrackerExit also reports a log that failed
  // alone, so a tracker counted as done in the summary can still set it.
  if (result == kDone) result = TrackerExit(outcome);
}

int WatchRun::End(const Signals& signals) {
  summary_.Print();
  // A closed output counts as an interrupt, but does not hide an earlier tracker's failure.
  if (signals.OutputWasClosed() && result == kDone) return kInterrupted;
  return result;
}

}  // namespace cli
