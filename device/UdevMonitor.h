#pragma once
// Notices USB devices coming and going. Where there is no udev (containers),
// the monitor is simply not available.

struct udev;
struct udev_monitor;

namespace device {

class UdevMonitor {
 public:
  UdevMonitor();
  ~UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  bool available() const { return monitor_ != nullptr; }
  // Readable when events are waiting; -1 when not available.
  int fd() const;
  // Takes every waiting event and returns how many there were.
  int TakeEvents();

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace device
