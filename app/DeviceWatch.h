#pragma once
// The system's notices of devices coming and going, each turned into the
// window's device-change event (its handler runs the scan). On Linux a udev
// monitor on the USB subsystem, its socket watched by the event loop; where
// there is no udev (containers) there are no notices. On Windows the
// WM_DEVICECHANGE message itself (0x219), caught by a native event filter
// before it is dispatched: each one, whatever its parameters, runs the scan
// once and is not passed on.

#include <QEvent>
#include <memory>

class QWidget;

namespace app {

class DeviceWatch {
 public:
  DeviceWatch(QWidget* window, QEvent::Type deviceChange);
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

 private:
  struct Watching;
  std::unique_ptr<Watching> watching_;
};

// The device-change message the window sends itself at start, the way the
// system's own come: on Windows a WM_DEVICECHANGE posted to the window (and
// caught as every other), on Linux the event itself.
void PostDeviceChange(QWidget* window, QEvent::Type deviceChange);

}  // namespace app
