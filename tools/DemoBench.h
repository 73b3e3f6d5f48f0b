#pragma once
// The demo's second window: emulated trackers plugged into and out of an
// emulated USB bus, as an installer would plug real ones.

#include <QWidget>

#include "emulation/UsbEmulation.h"

class QLabel;
class QPushButton;

class DemoBench : public QWidget {
 public:
  // Plugs tracker 00345 in at once, before the utility starts looking.
  explicit DemoBench(emulation::UsbTestbed& testbed, QWidget* parent = nullptr);

  QPushButton* UnplugButton() const { return unplug_; }
  QPushButton* PlugButton() const { return plug_; }
  // The second tracker, once plugged.
  emulation::EmulatedDevice* Second() const { return second_; }

 private:
  void Unplug();
  void PlugSecond();

  emulation::UsbTestbed& testbed_;
  emulation::EmulatedDevice* first_ = nullptr;
  emulation::EmulatedDevice* second_ = nullptr;
  QLabel* plugged_;
  QPushButton* unplug_;
  QPushButton* plug_;
};
