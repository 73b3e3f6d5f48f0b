// Entry point: the application object, the one window, the event loop.

#include "Main.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "Application.h"
#include "Constants.h"
#include "Fonts.h"
#include "NoBridge.h"
#include "SystemBridge.h"

namespace {

// Qt's own options, which QApplication takes off the command line; those of
// the first list take a value.
bool IsQtOption(std::string_view argument, bool& takesValue) {
  static constexpr std::string_view withValue[] = {
      "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
      "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
      "display",     "geometry",           "title",         "name"};
  static constexpr std::string_view flags[] = {"reverse", "widgetcount", "sync", "nograb",
                                               "dograb"};
  if (argument.size() < 2 || argument[0] != '-') return false;
  argument.remove_prefix(argument[1] == '-' ? 2 : 1);
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  for (const std::string_view option : withValue) {
    if (name == option) {
      takesValue = equals == std::string_view::npos;
      return true;
    }
  }
  for (const std::string_view option : flags) {
    if (argument == option) return true;
  }
  return false;
}

// What the command line asks before the window opens: the exit status when
// the program is done (help, version), -1 to go on. The window takes no
// other argument: one given is said and passed over.
int AnswerCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--version" || argument == "-V") {
      std::printf("vad-orador %s\n", VAD_VERSION);
      return 0;
    }
    if (argument == "--help" || argument == "-h") {
      std::printf(
          "Использование: vad-orador [--help] [--version]\n"
          "Настройка GPS/GSM-трекеров, подключённых по USB, и учёт их в реестре dBase.\n"
          "Без параметров открывает окно программы.\n\n"
          "  -h, --help     показать эту справку\n"
          "  -V, --version  показать версию\n");
      return 0;
    }
    bool takesValue = false;
    if (IsQtOption(argument, takesValue)) {
      i += takesValue ? 1 : 0;
      continue;
    }
    std::fprintf(stderr, "vad-orador: параметр «%s» пропущен: окно открывается без параметров\n",
                 argv[i]);
  }
  return -1;
}

// Qt ends the process when no display answers as the application object is
// made; it is said in the user's language and ends as a refusal, not an abort.
// Qt's own lines on the way are kept until it is known whether they lead
// to that end (then the one Russian message says it all).
QtMessageHandler qtMessages = nullptr;
std::vector<QString>* heldMessages = nullptr;
void NoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    heldMessages->push_back(qFormatLogMessage(type, context, message));
    return;
  }
  std::fputs(
      "vad-orador: нет дисплея, а программа — окно рабочего стола.\n"
      "Запустите её в сеансе рабочего стола или по SSH с пересылкой X (ssh -X).\n",
      stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int done = AnswerCommandLine(argc, argv); done >= 0) return done;
  const std::jthread fonts = app::PrepareFonts();
  std::vector<QString> held;
  heldMessages = &held;
  qtMessages = qInstallMessageHandler(NoDisplay);
  Application application(argc, argv);
  qInstallMessageHandler(qtMessages);
  for (const QString& line : held) std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  application.QuitOnTerminationSignals();
  try {
    // Without the bridge's library the window runs as with no tracker, and
    // says once what to install.
    std::string missing;
    const std::unique_ptr<device::FtdiApi> bridge = device::SystemBridge(missing);
    device::NoBridge none;
    TVezIdozForm form{FormServices(bridge ? *bridge : none)};
    form.show();
    if (!bridge) {
      QString text = QString::fromStdString(missing);
      text[0] = text[0].toUpper();
      Application::ShowError(text + ".");
    }
    // A signal while a box was open at start ends the utility at once.
    if (!Application::TerminationRequested()) application.exec();
    form.FormDestroy();
  } catch (...) {
    Application::ShowCurrentException();
  }
  return 0;
}
