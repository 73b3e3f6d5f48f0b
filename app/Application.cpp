#include "Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <csignal>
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

void Application::ShowError(const QString& text) {
  if (CurrentErrorBox()) {
    CurrentErrorBox()(text);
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
