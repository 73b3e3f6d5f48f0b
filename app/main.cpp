// Entry point: the application object, the one window, the event loop.

#include "Main.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>

#include "Application.h"
#include "Constants.h"
#include "LibFtdiApi.h"

namespace {

// What the command line may ask; true when it asked something and the
// program is done.
bool AnswerCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--version" || argument == "-V") {
      std::printf("%s\n", app::kApplicationTitle);
      return true;
    }
    if (argument == "--help" || argument == "-h") {
      std::printf(
          "Использование: vad-orador [--help] [--version]\n"
          "Настройка GPS/GSM-трекеров, подключённых по USB, и учёт их в реестре dBase.\n"
          "Без параметров открывает окно программы.\n\n"
          "  -h, --help     показать эту справку\n"
          "  -V, --version  показать версию\n");
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerCommandLine(argc, argv)) return 0;
  // The font configuration is read on another core while this one connects
  // to the display; the window's first text would otherwise wait for it.
  // Qt's own FcInit then finds it read (fontconfig is thread-safe).
  const std::jthread fonts([] { FcInit(); });
  Application application(argc, argv);
  application.QuitOnTerminationSignals();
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
