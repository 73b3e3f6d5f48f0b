#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

#include "Application.h"

namespace {
int terminationPipe[2] = {-1, -1};
}  // namespace

void Application::FailWritesPastLimits() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void Application::QuitOnTerminationSignals() {
  if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [] {
    char byte;
    while (::read(terminationPipe[0], &byte, 1) > 0) {
    }
    Terminate();
  });
  struct sigaction action {};
  action.sa_handler = [](int) {
    const char byte = 1;
    (void)!::write(terminationPipe[1], &byte, 1);  // all a signal handler may do
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal, &action, nullptr);
    sigaddset(&handled, signal);
  }
  // Started with them blocked (a launcher's mask is inherited), the utility
  // would never end on them; one sent before now arrives here.
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}
