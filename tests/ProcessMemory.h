#pragma once
// The resident memory of this process, for tests and benchmarks that hold
// memory to a bound.

#include <unistd.h>

#include <cstdio>

// In bytes; 0 when it cannot be read.
inline long Resident() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (statm != nullptr) std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}
