#pragma once
// The companion's command line.

#include <optional>
#include <string>

#include "Profile.h"

namespace cli {

inline constexpr const char* kProgram = "vad-orador-cli";

struct Options {
  std::string command, profile, sims, registerPath, logPath;
  std::string findText;      // find: the text looked for (UTF-8)
  std::string operatorName;  // who the log names; empty: the login name
  std::optional<long> serial;
  std::optional<std::string> pin, telnum;
  bool all = false, watch = false, json = false, check = false, singleWorkstation = false,
       allowDuplicatePhone = false;
  ProfileOptions profileOptions;
};

// A command line the program cannot follow: said the GNU way, exit 2.
[[noreturn]] void Usage(const std::string& problem);
// Reads the command line; --help and --version answer and end the program here.
Options Parse(int argc, char** argv);

}  // namespace cli
