#include "FileLock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "DbfLayout.h"

namespace reg {
namespace {

constexpr off_t kLockStart = 1'000'000'000;
constexpr off_t kLockLength = 1'000'000'001;
constexpr off_t kTurnstile = kLockStart - 1;

bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Polls for a lock with short random pauses, so that waiters do not poll in
// step. False when the deadline passed; throws on any other failure.
bool TakeBefore(int fd, off_t start, off_t length, std::chrono::steady_clock::time_point deadline,
                const std::string& path) {
  thread_local std::minstd_rand random{std::random_device{}()};
  while (!SetLock(fd, F_WRLCK, start, length)) {
    const int error = errno;
    if (error == ENOLCK) {
      throw TableError("Папка файла \"" + path +
                       "\" не поддерживает блокировку файлов, запись в него невозможна");
    }
    if (error != EACCES && error != EAGAIN && error != EINTR) {
      throw TableError("Не удалось заблокировать файл \"" + path + "\": " + std::strerror(error));
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 1800));
  }
  return true;
}

}  // namespace

void LockTableFile(int fd, const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // In the turnstile, a waiter is the next to take the lock: whoever lets
  // it go must pass the turnstile again to take it back.
  const bool locked = TakeBefore(fd, kTurnstile, 1, deadline, path) &&
                      TakeBefore(fd, kLockStart, kLockLength, deadline, path);
  SetLock(fd, F_UNLCK, kTurnstile, 1);
  if (!locked) {
    throw TableError("Файл \"" + path +
                     "\" используется другой программой. Повторите попытку позже");
  }
}

void UnlockTableFile(int fd) {
  SetLock(fd, F_UNLCK, kLockStart, kLockLength);
}

}  // namespace reg
