#pragma once
// Waiting for a POSIX write lock with a time limit: in the kernel's queue,
// so that the lock goes to a waiter the moment it is let go rather than to
// whoever polls first, and ended by a timer signal when the time is up.

#include <fcntl.h>
#include <time.h>

#include <chrono>
#include <functional>

namespace files {

// The moment wait from now, on the monotonic clock.
timespec DeadlineIn(std::chrono::milliseconds wait);

enum class LockWait { Locked, TimedOut, Stopped, Failed };

// Waits until deadline for a write lock on [start, start + length) of fd.
// A signal that interrupts the wait ends it (Stopped) when stop says so;
// Failed leaves errno saying why.
LockWait WaitForWriteLock(int fd, off_t start, off_t length, const timespec& deadline,
                          const std::function<bool()>& stop = {});

}  // namespace files
