#pragma once
// The console the companion speaks through, and its arguments.

#include <string>
#include <vector>

namespace cli {

// Readies the console and gives the arguments as UTF-8. On Linux the
// system's error texts follow the user's language (numbers stay as the
// program writes them). On Windows the console shows UTF-8 for the run (its
// code page put back at the end), so that Russian reads right in cmd.exe
// and PowerShell; a pipe or a file gets the same UTF-8 bytes as on Linux,
// and standard input and output carry bytes, never a text mode's changes.
std::vector<std::string> StartConsole(int argc, char** argv);

}  // namespace cli
