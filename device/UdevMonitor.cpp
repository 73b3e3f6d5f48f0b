/*
 * Collects USB device events from udev. The constructor sets up a netlink monitor; if a step
 * fails, monitor_ stays null, fd() gives -1 and TakeEvents returns an empty list. Otherwise a
 * caller waits on fd() and then drains the queue with TakeEvents.
 */
#include "UdevMonitor.h"

#include <libudev.h>

#include <string_view>

namespace device {

UdevMonitor::UdevMonitor() {
  udev_ = udev_new();
  if (udev_ == nullptr) return;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr) return;
  // The usb_device type leaves out a device's interfaces, which have events of their own. The
  // filter is set before receiving starts, so nothing unfiltered is queued.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
}

UdevMonitor::~UdevMonitor() {
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

int UdevMonitor::fd() const {
  return monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1;
}

std::vector<UdevMonitor::Event> UdevMonitor::TakeEvents() {
  std::vector<Event> events;
  if (monitor_ == nullptr) return events;
  // The socket is non-blocking: receiving stops when nothing is waiting.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    const bool added = action != nullptr && std::string_view(action) == "add";
    // A device gone has no attributes left to read.
    const char* serial = added ? udev_device_get_sysattr_value(device, "serial") : nullptr;
    // The serial belongs to device, so it is copied before the unref below.
    events.push_back({added, serial != nullptr ? serial : ""});
    udev_device_unref(device);
  }
  return events;
}

}  // namespace device
