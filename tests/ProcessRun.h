#pragma once
// Runs a program to its end with its output captured, or starts one whose
// output is read as it comes; one still running when this goes is killed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// A file of the build or of the sources, which the build names from the
// running program's own folder: no compiled test holds a whole path, so that a
// compiler cache serves every clone laid out alike.
inline std::string BuiltPath(const char* fromProgram) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / fromProgram)
      .lexically_normal();
}

class Process {
 public:
  // environment: entries that go before (and so win over) this process's own.
  explicit Process(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment = {}) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> args = argv, entries = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    const auto pointers = [](std::vector<std::string>& strings) {
      std::vector<char*> list;
      for (std::string& text : strings) list.push_back(text.data());
      list.push_back(nullptr);
      return list;
    };
    std::vector<char*> argp = pointers(args), envp = pointers(entries);
    if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Process() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }

  // Whether it has not ended yet (its end is left for Wait to collect).
  bool Running() const {
    siginfo_t info{};
    return status_ < 0 &&
           waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Reads what has come until the condition holds or the time is up.
  template <typename Condition>
  bool ReadUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return condition();
    }
    return true;
  }

  // Reads to the end and returns the exit status (-1: killed by a signal).
  int Wait() {
    while (ReadSome(-1)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  // As Wait, but one still running after the limit is killed first (-1): a
  // program that hangs fails its test instead of holding it.
  int WaitFor(std::chrono::milliseconds limit) {
    if (!ReadUntil([this] { return out_ < 0 && err_ < 0; }, limit)) kill(pid_, SIGKILL);
    return Wait();
  }

  std::string out, err;

 private:
  // False once both pipes are at their end.
  bool ReadSome(int timeoutMs) {
    pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (fds[0].fd < 0 && fds[1].fd < 0) return false;
    if (poll(fds, 2, timeoutMs) <= 0) return timeoutMs < 0 ? false : true;
    std::string* into[] = {&out, &err};
    int* ends[] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(*ends[i], buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(*ends[i]);
        *ends[i] = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
};
