#pragma once

#include <string>

namespace app {

// The settings file that belongs to the executable at exePath: the same
// folder and file name, with "ini" in place of the file name's extension, or
// ".ini" appended when the file name has none. A dot in a folder name is not
// an extension.
std::string IniPathFor(const std::string& exePath);

}  // namespace app
