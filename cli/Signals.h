#pragma once
// The signals that end a run, and an output whose reader has gone.

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace cli {

// INT, TERM and HUP never cut a tracker's exchange short: they wait in a
// descriptor, and the program looks at them between trackers. Only a second
// INT (Ctrl+C twice) cuts the tracker under way short, between two
// exchanges: a logout sends HUP and then TERM, and that tracker is finished.
// An output whose reader has gone ends the run as a signal does.
class Signals {
 public:
  Signals() {
    ::signal(SIGXFSZ, SIG_IGN);  // a size limit is a failed write, never a cut file
    ::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, seen and said
    sigemptyset(&set_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
    sigprocmask(SIG_BLOCK, &set_, nullptr);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  int fd() const { return fd_; }
  // Whether the run is to stop after the tracker under way.
  bool Stopping() {
    Take();
    return count_ != 0 || outputClosed_;
  }
  // How many INTs have come so far.
  int Interrupts() {
    Take();
    return interrupts_;
  }
  void OutputClosed() { outputClosed_ = true; }
  bool OutputWasClosed() const { return outputClosed_; }

  // Runs wait (a wait in the kernel) with the signals able to end it: each
  // one that comes meanwhile is counted here, and stop() tells wait that one
  // came.
  template <typename Wait>
  auto Interruptible(Wait wait) {
    struct sigaction counting {
    }, before[3];
    counting.sa_handler = [](int signal) {
      caught_ = caught_ + 1;
      if (signal == SIGINT) caughtInterrupts_ = caughtInterrupts_ + 1;
    };
    sigemptyset(&counting.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    Take();  // those come before are not pending here to end the wait
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &counting, &before[i]);
    const int caught = caught_;
    pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
    const auto result = wait([caught] { return caught_ != caught; });
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
    return result;
  }

 private:
  void Take() {
    signalfd_siginfo info;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      ++count_;
      if (info.ssi_signo == SIGINT) ++interrupts_;
    }
    count_ += caught_ - taken_;
    interrupts_ += caughtInterrupts_ - takenInterrupts_;
    taken_ = caught_;
    takenInterrupts_ = caughtInterrupts_;
  }

  sigset_t set_;
  int fd_ = -1;
  int count_ = 0, interrupts_ = 0;
  bool outputClosed_ = false;
  static inline volatile sig_atomic_t caught_ = 0, caughtInterrupts_ = 0;
  int taken_ = 0, takenInterrupts_ = 0;
};

}  // namespace cli
