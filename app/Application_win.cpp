#include "Application.h"

// A write past a quota fails on Windows; nothing would end the process.
void Application::FailWritesPastLimits() {}

// Windows ends a desktop program's session with messages to its window
// (WM_QUERYENDSESSION, WM_ENDSESSION, WM_CLOSE), which Qt already turns into
// closing the window and ending the event loop: what the window keeps at exit
// is kept. There are no signals to listen for.
void Application::QuitOnTerminationSignals() {}
