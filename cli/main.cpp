// vad-orador-cli: trackers configured from the command line, for batches and
// production lines. See vad-orador-cli(1).

#include <clocale>
#include <cstdio>

#include "Commands.h"
#include "DbfTable.h"
#include "LibFtdiApi.h"
#include "Options.h"
#include "Output.h"
#include "Profile.h"
#include "Signals.h"

namespace {

using namespace cli;

int Run(const Options& options) {
  Signals signals;
  device::LibFtdiApi api;
  if (options.command == "list") return List(api, options);
  if (options.command == "find") return Find(options);
  if (options.command == "profile") {
    std::fputs(FirstProfile().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kDone : kInterrupted;
  }
  if (options.command == "read") {
    const TrackerReport outcome = ReadTracker(api, Chosen(api, options).front());
    PrintRead(outcome, options);
    return outcome.exit;
  }
  return Write(api, options, signals);
}

}  // namespace

int main(int argc, char** argv) {
  // The system's error texts in the user's language, as the messages they
  // end; numbers stay as the program writes them.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  const Options options = Parse(argc, argv);
  try {
    return Run(options);
  } catch (const reg::TableError& error) {
    // A register that proves unusable where it is first read (a table of
    // another program's without a field it needs): a register failure.
    Say(error.what());
    return kRegisterFailure;
  }
}
