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
  // (On Windows a session's end reaches the window as the system's message,
  // which Qt already turns into the same end.)
  void QuitOnTerminationSignals();
  static bool TerminationRequested();
  static void Terminate();

  // A write past a file-size limit (a quota, a login limit) fails with an
  // error the register reports and undoes, never ends the utility (on
  // Linux the signal that would end it is ignored; on Windows it only fails).
  static void FailWritesPastLimits();

  // Tests put a recorder here instead of the modal box.
  using ErrorBox = std::function<void(const QString& text)>;
  static void SetErrorBox(ErrorBox box);
};
