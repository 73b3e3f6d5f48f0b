#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdlib>

#include "IniPath.h"
#include "OwnPlace.h"
#include "SettingsPlace.h"

namespace app {
namespace {

// The user's home: $HOME, or the user database's when it is unset.
const char* HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* user = ::getpwuid(::getuid());
  return user != nullptr ? user->pw_dir : nullptr;
}

// Creates the folders of a settings path that are missing, for the user
// alone, as the XDG base directory rules ask.
void MakeSettingsFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);  // an existing one is left as it is
    if (slash == std::string::npos) break;
  }
}

}  // namespace

std::string DefaultSettingsPath() {
  const QString exe = QCoreApplication::applicationFilePath();
  const bool writable = QFileInfo(QFileInfo(exe).absolutePath()).isWritable();
  const std::string path = app::SettingsPathFor(exe.toStdString(), writable,
                                                std::getenv("XDG_CONFIG_HOME"), HomeFolder());
  // Never inside a folder another user controls: the window then says so.
  const std::string folder = path.substr(0, path.rfind('/'));
  if (path != app::IniPathFor(exe.toStdString()) && !settings::NotOwnPlace(folder)) {
    MakeSettingsFolders(folder);
  }
  return path;
}

}  // namespace app
