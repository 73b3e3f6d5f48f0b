#include <windows.h>

#include <atomic>

#include "Signals.h"

namespace cli {
namespace {

std::atomic<int> requests{0}, interrupts{0};
// Set when the run is over: a closed console window waits for it, so that
// the tracker in hand is finished (Windows allows a few seconds).
HANDLE finished = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  ++requests;
  if (event == CTRL_C_EVENT) {
    if (++interrupts == 1) SayInterruptTaken();
    return TRUE;
  }
  if (event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window, logging off, shutting down: the process ends when
  // this returns.
  if (finished != nullptr) WaitForSingleObject(finished, INFINITE);
  return TRUE;
}

}  // namespace

struct Signals::Pending {};

Signals::Signals() : pending_(new Pending) {
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

Signals::~Signals() {
  if (finished != nullptr) SetEvent(finished);
}

int Signals::fd() const {
  return -1;
}

bool Signals::Stopping() {
  return requests != 0 || OutputWasClosed();
}

int Signals::Interrupts() {
  return interrupts;
}

files::LockWait Signals::Interruptible(const Wait& wait) {
  const int before = requests;
  return wait([before] { return requests != before; });
}

}  // namespace cli
