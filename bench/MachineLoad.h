#pragma once
// A busy process on every core while it lives: workstations sharing a
// register are preempted as on a loaded machine, holding the lock or
// waiting for it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

class MachineLoad {
 public:
  MachineLoad() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      const pid_t child = fork();
      if (child == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      busy_.push_back(child);
    }
  }
  ~MachineLoad() {
    for (const pid_t child : busy_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  MachineLoad(const MachineLoad&) = delete;
  MachineLoad& operator=(const MachineLoad&) = delete;

 private:
  std::vector<pid_t> busy_;
};
