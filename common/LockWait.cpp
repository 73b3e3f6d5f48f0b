/*
 * Turns a wait into an absolute monotonic deadline, carrying overflowing nanoseconds: 1500 ms
 * after 10.7 s is 12.2 s.
 */
#include "LockWait.h"

namespace files {

timespec DeadlineIn(std::chrono::milliseconds wait) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(wait.count() / 1000);
  deadline.tv_nsec += static_cast<long>(wait.count() % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_nsec -= 1'000'000'000;
    ++deadline.tv_sec;
  }
  return deadline;
}

}  // namespace files
