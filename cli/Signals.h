#pragma once
// The interrupts that end a run, and an output whose reader has gone.
//
// An interrupt never cuts a tracker's exchange short: it is counted, and the
// program looks between trackers. Only a second Ctrl+C cuts the tracker
// under way short, between two exchanges; any other request to stop (TERM
// and HUP on Linux, as a logout sends; Ctrl+Break, a closed console window,
// a logoff or shutdown on Windows) lets that tracker be finished. An output
// whose reader has gone ends the run as an interrupt does.

#include <cstdio>
#include <functional>
#include <memory>

#include "LockWait.h"
#include "Options.h"

namespace cli {

// Said at the first Ctrl+C, as soon as it is taken: the user sees that it
// was, and that another one would cut the tracker under way short.
inline void SayInterruptTaken() {
  std::fprintf(stderr,
               "%s: Ctrl+C: начатый трекер будет дописан, новые не начнутся; "
               "ещё один Ctrl+C прервёт начатый\n",
               kProgram);
}

class Signals {
 public:
  Signals();
  ~Signals();
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // Whether the run is to stop after the tracker under way.
  bool Stopping();
  // How many Ctrl+C have come so far.
  int Interrupts();
  void OutputClosed() { outputClosed_ = true; }
  bool OutputWasClosed() const { return outputClosed_; }

  // Runs wait (a wait in the system) with the requests to stop able to end
  // it: each one that comes meanwhile is counted here, and stop() tells
  // wait that one came.
  using Wait = std::function<files::LockWait(const std::function<bool()>& stop)>;
  files::LockWait Interruptible(const Wait& wait);

  // Linux: a descriptor readable when a request to stop is waiting.
  int fd() const;

 private:
  struct Pending;
  std::unique_ptr<Pending> pending_;
  bool outputClosed_ = false;
};

}  // namespace cli
