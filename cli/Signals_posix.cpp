#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "Signals.h"

namespace cli {

// INT, TERM and HUP wait in a descriptor, blocked, and are taken from it
// between trackers; during a wait in the kernel they are let through to a
// handler that counts them, so that the wait ends.
struct Signals::Pending {
  sigset_t set;
  int fd = -1;
  int count = 0, interrupts = 0;
  int taken = 0, takenInterrupts = 0;
  static inline volatile sig_atomic_t caught = 0, caughtInterrupts = 0;

  void Take() {
    const int before = interrupts;
    signalfd_siginfo info;
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      ++count;
      if (info.ssi_signo == SIGINT) ++interrupts;
    }
    count += caught - taken;
    interrupts += caughtInterrupts - takenInterrupts;
    taken = caught;
    takenInterrupts = caughtInterrupts;
    if (before == 0 && interrupts > 0) SayInterruptTaken();
  }
};

Signals::Signals() : pending_(new Pending) {
  ::signal(SIGXFSZ, SIG_IGN);  // a size limit is a failed write, never a cut file
  ::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, seen and said
  sigemptyset(&pending_->set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&pending_->set, signal);
  sigprocmask(SIG_BLOCK, &pending_->set, nullptr);
  pending_->fd = signalfd(-1, &pending_->set, SFD_CLOEXEC | SFD_NONBLOCK);
}

Signals::~Signals() = default;

int Signals::fd() const {
  return pending_->fd;
}

bool Signals::Stopping() {
  pending_->Take();
  return pending_->count != 0 || outputClosed_;
}

int Signals::Interrupts() {
  pending_->Take();
  return pending_->interrupts;
}

files::LockWait Signals::Interruptible(const Wait& wait) {
  struct sigaction counting {
  }, before[3];
  counting.sa_handler = [](int signal) {
    Pending::caught = Pending::caught + 1;
    if (signal == SIGINT) Pending::caughtInterrupts = Pending::caughtInterrupts + 1;
  };
  sigemptyset(&counting.sa_mask);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  pending_->Take();  // those come before are not pending here to end the wait
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &counting, &before[i]);
  const int caught = Pending::caught;
  pthread_sigmask(SIG_UNBLOCK, &pending_->set, nullptr);
  const files::LockWait result = wait([caught] { return Pending::caught != caught; });
  pthread_sigmask(SIG_BLOCK, &pending_->set, nullptr);
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
  return result;
}

}  // namespace cli
