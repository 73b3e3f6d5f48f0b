#include "FileLock.h"

#include <cerrno>
#include <cstring>

#include "DbfLayout.h"
#include "LockWait.h"

namespace reg {
namespace {

constexpr std::int64_t kLockStart = 1'000'000'000;
constexpr std::int64_t kLockLength = 1'000'000'001;
constexpr std::int64_t kTurnstile = kLockStart - 1;

// False when the deadline passed; throws on any other failure.
bool WaitFor(int fd, std::int64_t start, std::int64_t length, const timespec& deadline,
             const std::string& path) {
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
  files::Unlock(fd, kTurnstile, 1);
  if (!locked) {
    throw TableError("Файл \"" + path +
                     "\" используется другой программой. Повторите попытку позже");
  }
}

void UnlockTableFile(int fd) {
  files::Unlock(fd, kTurnstile, kLockLength + 1);
}

}  // namespace reg
