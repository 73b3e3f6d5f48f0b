#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include "DeviceWatch.h"

namespace app {
namespace {

// One filter for the process, installed by whichever comes first: the watch
// or the start-up message.
class DeviceMessages : public QAbstractNativeEventFilter {
 public:
  static DeviceMessages& For(QWidget* window, QEvent::Type deviceChange) {
    static DeviceMessages filter;
    filter.window_ = window;
    filter.deviceChange_ = deviceChange;
    if (!filter.installed_) {
      QCoreApplication::instance()->installNativeEventFilter(&filter);
      filter.installed_ = true;
    }
    return filter;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    const MSG* msg = static_cast<const MSG*>(message);
    if (type != "windows_generic_MSG" || msg->message != WM_DEVICECHANGE || window_ == nullptr ||
        msg->hwnd != reinterpret_cast<HWND>(window_->winId())) {
      return false;
    }
    QCoreApplication::postEvent(window_, new QEvent(deviceChange_));
    // A removal asked about is let go. (The message loop asks without a
    // place for the answer.)
    if (result != nullptr) *result = TRUE;
    return true;
  }

 private:
  QWidget* window_ = nullptr;
  QEvent::Type deviceChange_ = QEvent::None;
  bool installed_ = false;
};

}  // namespace

// Windows sends every top-level window WM_DEVICECHANGE when devices come or
// go: there is nothing to start but the filter.
struct DeviceWatch::Watching {};

DeviceWatch::DeviceWatch(QWidget* window, QEvent::Type deviceChange) : watching_(new Watching) {
  DeviceMessages::For(window, deviceChange);
}

DeviceWatch::~DeviceWatch() = default;

void PostDeviceChange(QWidget* window, QEvent::Type deviceChange) {
  DeviceMessages::For(window, deviceChange);
  PostMessageW(reinterpret_cast<HWND>(window->winId()), WM_DEVICECHANGE, 0, 0);
}

}  // namespace app
