#include "FileLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DbfLayout.h"

namespace reg {
namespace {

constexpr off_t kLockStart = 1'000'000'000;
constexpr off_t kLockLength = 1'000'000'001;
constexpr off_t kTurnstile = kLockStart - 1;

struct flock Region(short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

// The signal that ends a wait in the kernel when its time is up. Its
// handler does nothing; without SA_RESTART the wait returns EINTR.
int TimeUpSignal() {
  static const int signal = [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGRTMIN + 4, &action, nullptr);
    return SIGRTMIN + 4;
  }();
  return signal;
}

// Waits in the kernel's queue for the lock, so that the lock goes to a
// waiter the moment it is let go, rather than to whoever polls first.
// False when the deadline passed; throws on any other failure.
bool WaitFor(int fd, off_t start, off_t length, const timespec& deadline, const std::string& path) {
  struct flock lock = Region(F_WRLCK, start, length);
  if (::fcntl(fd, F_SETLK, &lock) == 0) return true;
  int error = errno;
  if (error == EACCES || error == EAGAIN) {
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = TimeUpSignal();
    event._sigev_un._tid = gettid();  // glibc names no field for it
    timer_t timer{};
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
      throw TableError("Не удалось заблокировать файл \"" + path + "\": " + std::strerror(errno));
    }
    itimerspec when{};
    when.it_value = deadline;
    timer_settime(timer, TIMER_ABSTIME, &when, nullptr);
    sigset_t signals, before;
    sigemptyset(&signals);
    sigaddset(&signals, TimeUpSignal());
    pthread_sigmask(SIG_UNBLOCK, &signals, &before);
    itimerspec left{};
    do {
      error = ::fcntl(fd, F_SETLKW, &lock) == 0 ? 0 : errno;
      timer_gettime(timer, &left);
    } while (error == EINTR && (left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    timer_delete(timer);
    if (error == 0) return true;
    if (error == EINTR) return false;
  }
  if (error == ENOLCK) {
    throw TableError("Папка файла \"" + path +
                     "\" не поддерживает блокировку файлов, запись в него невозможна");
  }
  throw TableError("Не удалось заблокировать файл \"" + path + "\": " + std::strerror(error));
}

}  // namespace

void LockTableFile(int fd, const std::string& path, std::chrono::milliseconds wait) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(wait.count() / 1000);
  deadline.tv_nsec += static_cast<long>(wait.count() % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_nsec -= 1'000'000'000;
    ++deadline.tv_sec;
  }
  // In the turnstile, a waiter is the next to take the lock: whoever lets
  // it go must pass the turnstile again to take it back.
  bool locked = false;
  try {
    locked = WaitFor(fd, kTurnstile, 1, deadline, path) &&
             WaitFor(fd, kLockStart, kLockLength, deadline, path);
  } catch (...) {
    UnlockTableFile(fd);
    throw;
  }
  struct flock turnstile = Region(F_UNLCK, kTurnstile, 1);
  ::fcntl(fd, F_SETLK, &turnstile);
  if (!locked) {
    throw TableError("Файл \"" + path +
                     "\" используется другой программой. Повторите попытку позже");
  }
}

void UnlockTableFile(int fd) {
  struct flock lock = Region(F_UNLCK, kTurnstile, kLockLength + 1);
  ::fcntl(fd, F_SETLK, &lock);
}

}  // namespace reg
