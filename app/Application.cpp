#include "Application.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <exception>

#include "Constants.h"

namespace {
Application::ErrorBox& CurrentErrorBox() {
  static Application::ErrorBox box;
  return box;
}
}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The display name would be appended to every window title, so only the
  // plain application name is set; the title lives in kApplicationTitle.
  setApplicationName("vad-orador");
  setDesktopFileName("vad-orador");
  // A write past a file-size limit (a quota, a login limit) must fail with
  // an error the register reports and undoes, not end the utility.
  std::signal(SIGXFSZ, SIG_IGN);
  // The light palette the window's coloured texts were chosen for, whatever
  // the desktop theme: red, blue and navy on a dark theme cannot be read.
  QPalette light(QColor(0xF0, 0xF0, 0xF0));
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    light.setColor(group, QPalette::Base, Qt::white);
    light.setColor(group, QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
    light.setColor(group, QPalette::Text, Qt::black);
    light.setColor(group, QPalette::WindowText, Qt::black);
    light.setColor(group, QPalette::ButtonText, Qt::black);
    light.setColor(group, QPalette::Highlight, QColor(0x00, 0x78, 0xD7));
    light.setColor(group, QPalette::HighlightedText, Qt::white);
    light.setColor(group, QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    light.setColor(group, QPalette::ToolTipText, Qt::black);
    light.setColor(group, QPalette::PlaceholderText, QColor(0x6D, 0x6D, 0x6D));
    light.setColor(group, QPalette::Link, QColor(0x00, 0x00, 0xFF));
  }
  light.setColor(QPalette::Disabled, QPalette::Base, QColor(0xF0, 0xF0, 0xF0));
  for (const QPalette::ColorRole role :
       {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    light.setColor(QPalette::Disabled, role, QColor(0x78, 0x78, 0x78));
  setPalette(light);
  // Qt's own texts (edit menus, file dialogs) in Russian, as the window is.
  auto* translator = new QTranslator(this);
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(translator);
  }
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

namespace {
int terminationPipe[2] = {-1, -1};
bool terminationRequested = false;
}  // namespace

bool Application::TerminationRequested() {
  return terminationRequested;
}

void Application::QuitOnTerminationSignals() {
  if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [] {
    char byte;
    while (::read(terminationPipe[0], &byte, 1) > 0) {
    }
    terminationRequested = true;
    // A box open now (at start, or at exit) would hold the utility.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible())
        dialog->reject();
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = [](int) {
    const char byte = 1;
    (void)!::write(terminationPipe[1], &byte, 1);  // all a signal handler may do
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal, &action, nullptr);
    sigaddset(&handled, signal);
  }
  // Started with them blocked (a launcher's mask is inherited), the utility
  // would never end on them; one sent before now arrives here.
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

void Application::ShowError(const QString& text) {
  if (CurrentErrorBox()) {
    CurrentErrorBox()(text);
    return;
  }
  if (terminationRequested) {
    // Ending: nobody is there to press OK.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), QString::fromUtf8(app::kApplicationTitle),
                        text);
}

void Application::ShowCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowError(QString());
  }
}

void Application::SetErrorBox(ErrorBox box) {
  CurrentErrorBox() = std::move(box);
}
