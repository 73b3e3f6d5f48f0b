/*
 * Turns udev events into window events: when the monitor's descriptor becomes readable, the
 * notifier's handler posts one device-change event for each event taken. Without udev no notifier
 * is made, and PostDeviceChange is the only source here.
 */
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "DeviceWatch.h"
#include "UdevMonitor.h"

namespace app {

// The notifier is declared last so that it is destroyed first, before the monitor whose descriptor
// it watches.
struct DeviceWatch::Watching {
  device::UdevMonitor monitor;
  std::unique_ptr<QSocketNotifier> notifier;
};

DeviceWatch::DeviceWatch(QWidget* window, QEvent::Type deviceChange) : watching_(new Watching) {
  if (!watching_->monitor.available()) return;  // no udev: only the start-up scan runs
  watching_->notifier =
      std::make_unique<QSocketNotifier>(watching_->monitor.fd(), QSocketNotifier::Read);
  QObject::connect(
      watching_->notifier.get(), &QSocketNotifier::activated, window, [this, window, deviceChange] {
        for (std::size_t events = watching_->monitor.TakeEvents().size(); events > 0; --events) {
          QCoreApplication::postEvent(window, new QEvent(deviceChange));
        }
      });
}

DeviceWatch::~DeviceWatch() = default;

void PostDeviceChange(QWidget* window, QEvent::Type deviceChange) {
  QCoreApplication::postEvent(window, new QEvent(deviceChange));
}

}  // namespace app
