#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "Console.h"
#include "WinSystem.h"

namespace cli {
namespace {

UINT outputPage = 0, inputPage = 0;

void PutPagesBack() {
  if (outputPage != 0) SetConsoleOutputCP(outputPage);
  if (inputPage != 0) SetConsoleCP(inputPage);
}

}  // namespace

std::vector<std::string> StartConsole(int, char**) {
  outputPage = GetConsoleOutputCP();
  inputPage = GetConsoleCP();
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  std::atexit(PutPagesBack);
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  // The command line as typed, not as the ANSI code page would mangle it.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win::Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace cli
