// Emulated trackers for trying the command-line companion without hardware:
// plugs them into an emulated USB bus, runs a command that sees them, and
// plugs or unplugs trackers as lines on its own standard input say.
//   vad-emulated-bus [--show-commands] [SERIAL]... -- COMMAND [ARGUMENT]...
//   (then type "plug SERIAL" or "unplug SERIAL"; end of input leaves the bus as it is)
// --show-commands prints the name of each command a tracker receives, as it
// comes ("SERIAL received NAME"; the values, PINs among them, are not shown):
// what the utility sent, and when it is done.
// Ends with the command's exit status, Ctrl+C included. Re-starts itself
// under umockdev-wrapper.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulation/TrackerFirmware.h"
#include "emulation/UsbEmulation.h"

extern char** environ;

namespace {

volatile pid_t command = -1;

// Ctrl+C reaches the command from the terminal as it reaches the bus: the
// bus waits for the command to end as it chooses. TERM and HUP sent to the
// bus alone are passed on.
void PassOn(int signal) {
  if (signal != SIGINT && command > 0) kill(command, signal);
}

}  // namespace

int main(int argc, char** argv) {
  emulation::UsbTestbed::RunUnderEmulation(argc, argv);
  if (!emulation::UsbTestbed::Available()) return 1;
  const bool showCommands = argc > 1 && std::strcmp(argv[1], "--show-commands") == 0;
  const int first = showCommands ? 2 : 1;
  int separator = first;
  while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
  if (separator + 1 >= argc) {
    std::fprintf(stderr,
                 "usage: vad-emulated-bus [--show-commands] [SERIAL]... -- COMMAND [ARGUMENT]...\n");
    return 2;
  }

  emulation::UsbTestbed testbed;
  std::map<std::string, emulation::EmulatedDevice*> plugged;
  std::map<std::string, std::size_t> shown;  // commands shown of each tracker
  const auto plug = [&](const std::string& serial) {
    plugged[serial] = &testbed.Plug({"RUDED OVU", serial});
    shown[serial] = 0;
    std::fprintf(stderr, "vad-emulated-bus: tracker %s plugged in\n", serial.c_str());
  };
  const auto showReceived = [&] {
    for (const auto& [serial, device] : plugged) {
      const std::vector<std::string> commands = device->Commands();
      for (std::size_t& i = shown[serial]; i < commands.size(); ++i) {
        std::fprintf(stderr, "vad-emulated-bus: %s received %s\n", serial.c_str(),
                     emulation::CommandName(commands[i]).c_str());
      }
    }
  };
  for (int i = first; i < separator; ++i) plug(argv[i]);

  pid_t child = -1;
  if (posix_spawnp(&child, argv[separator + 1], nullptr, nullptr, argv + separator + 1, environ) !=
      0) {
    std::perror(argv[separator + 1]);
    return 127;
  }
  command = child;
  struct sigaction passOn {};
  passOn.sa_handler = PassOn;
  sigemptyset(&passOn.sa_mask);
  passOn.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &passOn, nullptr);
  // Lines are taken from the descriptor itself, each as it comes: several
  // arriving together are all acted on.
  std::string pending;
  bool input = true;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (showCommands) showReceived();
    pollfd in{0, POLLIN, 0};
    if (!input || poll(&in, 1, 100) <= 0) {
      if (!input) usleep(100'000);
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) {
      input = n < 0 && errno == EINTR;
      continue;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::istringstream line(pending.substr(0, end));
      pending.erase(0, end + 1);
      std::string command, serial;
      if (!(line >> command)) continue;  // a blank line
      line >> serial;
      if (command == "plug" && !serial.empty() && plugged.count(serial) == 0) {
        plug(serial);
      } else if (command == "unplug" && plugged.count(serial) != 0) {
        if (showCommands) showReceived();
        testbed.Unplug(*plugged[serial]);
        plugged.erase(serial);
        std::fprintf(stderr, "vad-emulated-bus: tracker %s unplugged\n", serial.c_str());
      } else {
        std::fprintf(stderr, "vad-emulated-bus: say \"plug SERIAL\" or \"unplug SERIAL\"\n");
      }
    }
  }
  if (showCommands) showReceived();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
