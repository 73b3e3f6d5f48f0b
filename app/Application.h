#pragma once

#include <QApplication>
#include <functional>

// The application object. An error that escapes an event handler is shown in
// an error box and the window goes on running: no exception ever crosses Qt's
// event loop.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error box titled with the application title.
  static void ShowError(const QString& text);
  // Reports the exception being handled in an error box.
  static void ShowCurrentException();

  // SIGTERM, SIGINT and SIGHUP end the utility as closing the window does,
  // so that what the window keeps at exit (the settings) is kept: a box open
  // at that moment is closed, the event loop ends or, before it runs, is
  // never entered, and no box is shown afterwards.
  void QuitOnTerminationSignals();
  static bool TerminationRequested();

  // Tests put a recorder here instead of the modal box.
  using ErrorBox = std::function<void(const QString& text)>;
  static void SetErrorBox(ErrorBox box);
};
