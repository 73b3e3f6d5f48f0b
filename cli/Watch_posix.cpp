#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "Output.h"
#include "UdevMonitor.h"
#include "Watch.h"

namespace cli {

int Watch(device::FtdiApi& api, const Batch& batch, BatchRegister* reg, ProductionLog* log,
          Signals& signals) {
  auto monitor = std::make_unique<device::UdevMonitor>();
  if (!monitor->available()) {
    std::fprintf(stderr, "%s: udev недоступен: подключения трекеров не видны\n", kProgram);
    return kLinkFailure;
  }
  std::set<std::string> attached = AttachedAtStart(api);
  WatchRun run;
  while (!signals.Stopping()) {
    pollfd watched[] = {{monitor->fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "%s: %s\n", kProgram, std::strerror(errno));
      run.result = kLinkFailure;
      break;
    }
    if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      std::fprintf(stderr, "%s: связь с udev потеряна, подключаюсь снова\n", kProgram);
      monitor = std::make_unique<device::UdevMonitor>();
      if (!monitor->available()) {
        std::fprintf(stderr, "%s: udev недоступен: подключения трекеров не видны\n", kProgram);
        run.result = kLinkFailure;
        break;
      }
    }
    if (!(watched[0].revents & POLLIN)) continue;
    // Every plug is written once: each add event names the tracker plugged,
    // so one pulled out and plugged again is written again even when its
    // removal and its return come together, and one plugged during a write
    // is in the events taken after it. An event that names no tracker (udev
    // no longer knows it) falls back to what is attached and not yet written.
    for (std::vector<device::UdevMonitor::Event> events = monitor->TakeEvents();
         !events.empty() && !signals.Stopping(); events = monitor->TakeEvents()) {
      const std::vector<AttachedDevice> devices = AttachedDevices(api);
      const std::set<std::string> present = ForgetUnplugged(attached, devices);
      std::vector<std::string> plugged;
      for (const device::UdevMonitor::Event& event : events) {
        if (!event.added) continue;
        if (event.serial.empty()) {
          for (const std::string& serial : present) {
            if (attached.count(serial) == 0) plugged.push_back(serial);
          }
        } else {
          plugged.push_back(event.serial);
        }
      }
      std::set<std::string> written;  // in this round: one line for the device there now
      for (const std::string& serial : plugged) {
        const auto device = std::find_if(
            devices.begin(), devices.end(),
            [&](const AttachedDevice& d) { return d.tracker && d.usbSerial == serial; });
        if (device == devices.end() || !written.insert(serial).second || signals.Stopping()) {
          continue;
        }
        attached.insert(serial);
        run.Write(api, *device, batch, reg, log, signals);
      }
    }
  }
  return run.End(signals);
}

}  // namespace cli
