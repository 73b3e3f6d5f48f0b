#pragma once

#include <string>

namespace app {

// The settings file that belongs to the executable at exePath: the same
// folder and file name, with "ini" in place of the file name's extension, or
// ".ini" appended when the file name has none. A dot in a folder name is not
// an extension.
std::string IniPathFor(const std::string& exePath);

// Where the settings are kept: beside the executable while its folder is
// writable, as a copied-out utility has it; in the user's configuration
// folder, $XDG_CONFIG_HOME or ~/.config, for a program installed under /usr
// (whoever runs it, root included: no file of ours is left in /usr/bin) or
// one whose folder the user may not write.
std::string SettingsPathFor(const std::string& exePath, bool exeFolderWritable,
                            const char* xdgConfigHome, const char* home);

}  // namespace app
