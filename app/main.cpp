// Entry point: the application object, the one window, the event loop.

#include "Main.h"

#include <memory>

#include "Application.h"
#include "LibFtdiApi.h"

int main(int argc, char** argv) {
  Application application(argc, argv);
  try {
    device::LibFtdiApi usb;
    TVezIdozForm form{FormServices(usb)};
    form.show();
    application.exec();
    form.FormDestroy();
  } catch (...) {
    Application::ShowCurrentException();
  }
  return 0;
}
