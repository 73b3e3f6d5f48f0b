#include <windows.h>

#include <algorithm>
#include <set>

#include "Watch.h"

namespace cli {
namespace {

// How often the bridge library's list of devices is read: a tracker
// plugged is seen within this, as a person plugging it would hardly notice.
constexpr DWORD kPollMs = 100;

}  // namespace

// The bridge library's device list is read again and again: a tracker in it
// now and not at the last look was plugged. (The library itself tells of
// no arrival; a window for device-change messages would only say that some
// device came, and the list would be read all the same.)
int Watch(device::FtdiApi& api, const Batch& batch, BatchRegister* reg, ProductionLog* log,
          Signals& signals) {
  std::set<std::string> attached = AttachedAtStart(api);
  WatchRun run;
  while (!signals.Stopping()) {
    Sleep(kPollMs);
    const std::vector<AttachedDevice> devices = AttachedDevices(api);
    ForgetUnplugged(attached, devices);
    for (const AttachedDevice& d : devices) {
      if (!d.tracker || attached.count(d.usbSerial) != 0 || signals.Stopping()) continue;
      attached.insert(d.usbSerial);
      run.Write(api, d, batch, reg, log, signals);
    }
  }
  return run.End(signals);
}

}  // namespace cli
