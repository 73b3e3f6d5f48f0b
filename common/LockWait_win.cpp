#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "LockWait.h"
#include "WinSystem.h"

namespace files {
namespace {

// A lock is let go on Windows only as it was taken, region by region, and
// a range reaching past any end is the largest a region can be.
constexpr std::int64_t kToTheEnd = INT64_MAX;

// The regions this process holds, by handle: Unlock lets go of every one
// inside the range it names, as a POSIX unlock does.
std::mutex held;
std::map<std::pair<HANDLE, std::int64_t>, std::int64_t> regions;  // (handle, start) → length

bool Passed(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

LockWait WaitForWriteLock(int fd, std::int64_t start, std::int64_t length, const timespec& deadline,
                          const std::function<bool()>& stop) {
  const HANDLE handle = win::HandleOf(fd);
  if (length == 0) length = kToTheEnd - start;
  // Windows queues no waiter for a byte range that a caller can time out:
  // the lock is tried again at short intervals until the deadline.
  for (;;) {
    OVERLAPPED at = win::AtOffset(start);
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, win::Low(length),
                   win::High(length), &at)) {
      const std::lock_guard<std::mutex> guard(held);
      regions[{handle, start}] = length;
      return LockWait::Locked;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      errno = win::ErrnoOf(error);
      return LockWait::Failed;
    }
    if (stop && stop()) return LockWait::Stopped;
    if (Passed(deadline)) return LockWait::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Unlock(int fd, std::int64_t start, std::int64_t length) {
  const HANDLE handle = win::HandleOf(fd);
  const std::int64_t end = length == 0 ? kToTheEnd : start + length;
  const std::lock_guard<std::mutex> guard(held);
  for (auto region = regions.lower_bound({handle, start});
       region != regions.end() && region->first.first == handle && region->first.second < end;) {
    const auto [first, size] = std::pair(region->first.second, region->second);
    if (first + size > end) {
      ++region;
      continue;
    }
    OVERLAPPED at = win::AtOffset(first);
    UnlockFileEx(handle, 0, win::Low(size), win::High(size), &at);
    region = regions.erase(region);
  }
}

}  // namespace files

void win::ForgetLocks(HANDLE handle) {
  const std::lock_guard<std::mutex> guard(files::held);
  std::erase_if(files::regions,
                [handle](const auto& region) { return region.first.first == handle; });
}
