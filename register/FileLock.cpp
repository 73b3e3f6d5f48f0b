#include "FileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DbfLayout.h"
#include "LockWait.h"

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

// False when the deadline passed; throws on any other failure.
bool WaitFor(int fd, off_t start, off_t length, const timespec& deadline, const std::string& path) {
  switch (files::WaitForWriteLock(fd, start, length, deadline)) {
    case files::LockWait::Locked:
      return true;
    case files::LockWait::TimedOut:
    case files::LockWait::Stopped:
      return false;
    case files::LockWait::Failed:
      break;
  }
  if (errno == ENOLCK) {
    throw TableError("Папка файла \"" + path +
                     "\" не поддерживает блокировку файлов, запись в него невозможна");
  }
  throw TableError("Не удалось заблокировать файл \"" + path + "\": " + std::strerror(errno));
}

}  // namespace

void LockTableFile(int fd, const std::string& path, std::chrono::milliseconds wait) {
  const timespec deadline = files::DeadlineIn(wait);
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
