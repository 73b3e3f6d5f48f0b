/*
 * Works out the settings path from text alone, without touching the disk; SettingsPathFor leaves
 * the beside-the-executable case to IniPathFor.
 */
#include "IniPath.h"

namespace app {

std::string IniPathFor(const std::string& exePath) {
  const std::size_t slash = exePath.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = exePath.rfind('.');
  // In "/opt/v1.2/tool" the last dot, at 7, precedes nameStart, 10, so ".ini" is appended.
  if (dot == std::string::npos || dot < nameStart) return exePath + ".ini";
  return exePath.substr(0, dot + 1) + "ini";
}

std::string SettingsPathFor(const std::string& exePath, bool exeFolderWritable,
                            const char* xdgConfigHome, const char* home) {
  const bool installed = exePath.rfind("/usr/", 0) == 0;
  if (exeFolderWritable && !installed) return IniPathFor(exePath);
  // An empty or relative xdgConfigHome is passed over for home; a null home gives "/.config".
  const std::string base = xdgConfigHome != nullptr && xdgConfigHome[0] == '/'
                               ? std::string(xdgConfigHome)
                               : std::string(home != nullptr ? home : "") + "/.config";
  return base + "/vad-orador/vad-orador.ini";
}

}  // namespace app
