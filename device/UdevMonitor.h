#pragma once
// Notices USB devices coming and going. Where there is no udev (containers),
// the monitor is simply not available.

#include <string>
#include <vector>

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
  // A device that came (added) or went, and its USB serial-number string
  // when udev still knows it.
  struct Event {
    bool added;
    std::string serial;
  };
  // Takes every waiting event, in the order they came.
  std::vector<Event> TakeEvents();

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace device
