/*
 * Takes and releases byte-range write locks with fcntl, using a timer signal to interrupt a
 * blocking wait. A free range is locked at once; only a contested one pays for the timer and the
 * signal mask, both undone before returning. The locks belong to the process, not to the
 * descriptor, so they do not keep its own threads apart.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "LockWait.h"

namespace files {
namespace {

// The signal that ends a wait in the kernel when its time is up. Its
// handler does nothing; without SA_RESTART the wait returns EINTR.
int TimeUpSignal() {
  // The static initializer installs the handler once, even when several threads arrive together.
  static const int signal = [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGRTMIN + 4, &action, nullptr);
    return SIGRTMIN + 4;
  }();
  return signal;
}

}  // namespace

LockWait WaitForWriteLock(int fd, std::int64_t start, std::int64_t length, const timespec& deadline,
                          const std::function<bool()>& stop) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (::fcntl(fd, F_SETLK, &lock) == 0) return LockWait::Locked;
  // POSIX allows either code for a range held by another process; anything else would not be cured
  // by waiting.
  if (errno != EACCES && errno != EAGAIN) return LockWait::Failed;

  struct sigevent event {};
  // The signal must reach this very thread, since one delivered to another would not interrupt the
  // fcntl below.
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = TimeUpSignal();
  event._sigev_un._tid = gettid();  // glibc names no field for it
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return LockWait::Failed;
  itimerspec when{};
  when.it_value = deadline;
  timer_settime(timer, TIMER_ABSTIME, &when, nullptr);
  sigset_t signals, before;
  sigemptyset(&signals);
  sigaddset(&signals, TimeUpSignal());
  // A caller may have the signal blocked, and then it could not end the wait.
  pthread_sigmask(SIG_UNBLOCK, &signals, &before);
  LockWait result = LockWait::Failed;
  for (;;) {
    if (::fcntl(fd, F_SETLKW, &lock) == 0) {
      result = LockWait::Locked;
      break;
    }
    if (errno != EINTR) break;
    itimerspec left{};
    timer_gettime(timer, &left);
    // A one-shot timer reads zero once it has expired. Time left means another signal woke the
    // wait, so stop is asked and otherwise the wait resumes with the same deadline.
    if (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0) {
      result = LockWait::TimedOut;
      break;
    }
    if (stop && stop()) {
      result = LockWait::Stopped;
      break;
    }
  }
  // The cleanup calls may overwrite errno, which Failed promises to the caller.
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  timer_delete(timer);
  errno = error;
  return result;
}

void Unlock(int fd, std::int64_t start, std::int64_t length) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  ::fcntl(fd, F_SETLK, &lock);
}

}  // namespace files
