#include "Application.h"

#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QTranslator>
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
  FailWritesPastLimits();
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
  // Qt's own texts (edit menus, file dialogs) in Russian, as the window is:
  // from the system's Qt, or from inside the program where Qt comes with it.
  auto* translator = new QTranslator(this);
  for (const QString& folder :
       {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral(":/translations")}) {
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder)) {
      installTranslator(translator);
      break;
    }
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
bool terminationRequested = false;
}  // namespace

bool Application::TerminationRequested() {
  return terminationRequested;
}

void Application::Terminate() {
  terminationRequested = true;
  // A box open now (at start, or at exit) would hold the utility.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible())
      dialog->reject();
  }
  QCoreApplication::quit();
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
