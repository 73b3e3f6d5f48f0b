// vad-orador-cli: trackers configured from the command line, for batches and
// production lines. See vad-orador-cli(1).

#include <cstdio>
#include <memory>

#include "Commands.h"
#include "Console.h"
#include "DbfTable.h"
#include "Options.h"
#include "Output.h"
#include "Profile.h"
#include "Signals.h"
#include "SystemBridge.h"

namespace {

using namespace cli;

int Run(const Options& options) {
  Signals signals;
  if (options.command == "find") return Find(options);
  if (options.command == "profile") {
    std::fputs(FirstProfile().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kDone : kInterrupted;
  }
  // Without the bridge's library no tracker can be seen.
  std::string missing;
  const std::unique_ptr<device::FtdiApi> bridge = device::SystemBridge(missing);
  if (!bridge) {
    Say(missing);
    return kNoTracker;
  }
  device::FtdiApi& api = *bridge;
  if (options.command == "list") return List(api, options);
  if (options.command == "read") {
    const TrackerReport outcome = ReadTracker(api, Chosen(api, options).front());
    PrintRead(outcome, options);
    return outcome.exit;
  }
  return Write(api, options, signals);
}

}  // namespace

int main(int argc, char** argv) {
  // The system's error texts in the user's language, as the messages they end.
  std::vector<std::string> arguments = StartConsole(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const Options options = Parse(static_cast<int>(arguments.size()), pointers.data());
  try {
    return Run(options);
  } catch (const reg::TableError& error) {
    // A register that proves unusable where it is first read (a table of
    // another program's without a field it needs): a register failure.
    Say(error.what());
    return kRegisterFailure;
  }
}
