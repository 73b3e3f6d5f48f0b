#pragma once
// Waiting for a write lock on a byte range with a time limit. On Linux a
// POSIX lock waited for in the kernel's queue, so that the lock goes to a
// waiter the moment it is let go rather than to whoever polls first, ended
// by a timer signal when the time is up; on Windows LockFileEx, tried again
// at short intervals (fairness then comes from the callers' turnstile).
// Wine maps one to the other, so both kinds of workstation exclude each other.

#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace files {

// The moment wait from now, on the monotonic clock.
timespec DeadlineIn(std::chrono::milliseconds wait);

enum class LockWait { Locked, TimedOut, Stopped, Failed };

// Waits until deadline for a write lock on [start, start + length) of fd;
// a length of 0 reaches past any end. A signal (an interrupt) that comes
// during the wait ends it (Stopped) when stop says so; Failed leaves errno
// saying why.
LockWait WaitForWriteLock(int fd, std::int64_t start, std::int64_t length, const timespec& deadline,
                          const std::function<bool()>& stop = {});
// Lets go of what this process holds of that range.
void Unlock(int fd, std::int64_t start, std::int64_t length);

}  // namespace files
