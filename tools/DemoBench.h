#pragma once
// The demo's second window: emulated trackers plugged into and out of an
// emulated USB bus, as an installer would plug real ones, as often as wanted.

#include <QWidget>
#include <string>

#include "emulation/UsbEmulation.h"

class QLabel;
class QPushButton;

class DemoBench : public QWidget {
 public:
  // The trackers on the bench, in the order of their buttons.
  enum Tracker { kConfigured, kNew, kTrackers };

  // Plugs the configured tracker in at once, before the utility starts
  // looking. With a memory file, the trackers keep in it what was written to
  // them, from one run to the next.
  explicit DemoBench(emulation::UsbTestbed& testbed, std::string memoryFile = {},
                     QWidget* parent = nullptr);
  ~DemoBench() override;

  // Plugs the tracker in, or pulls it out when it is plugged.
  QPushButton* Button(Tracker tracker) const { return slots_[tracker].button; }
  // The tracker while it is plugged in.
  emulation::EmulatedDevice* Device(Tracker tracker) const { return slots_[tracker].device; }

 private:
  struct Slot {
    emulation::DeviceKind kind;
    // What the tracker keeps while it lies unplugged on the bench.
    emulation::TrackerMemory memory;
    emulation::EmulatedDevice* device = nullptr;
    QPushButton* button = nullptr;
  };
  void Toggle(Tracker tracker);
  void ShowState();
  // What each tracker keeps, read from the memory file and written to it.
  void Recall();
  void Remember();

  emulation::UsbTestbed& testbed_;
  std::string memoryFile_;
  Slot slots_[kTrackers];
  QLabel* plugged_;
};
