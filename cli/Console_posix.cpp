/*
 * Sets two locale categories only and copies the arguments unchanged, program name included.
 */
#include <clocale>

#include "Console.h"

namespace cli {

std::vector<std::string> StartConsole(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace cli
