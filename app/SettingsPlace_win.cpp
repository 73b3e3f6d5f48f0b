#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "IniPath.h"
#include "OwnPlace.h"
#include "SettingsPlace.h"

namespace app {
namespace {

QString KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  QString folder;
  if (SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK) {
    folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
  }
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

// Beside the program while its folder may be written, as a copied-out
// utility has it; in the user's roaming application data (%APPDATA%, which
// follows the user from desk to desk) for a program installed under
// Program Files (whoever runs it, an administrator included: no file of
// ours is left there) or one whose folder the user may not write.
std::string DefaultSettingsPath() {
  const QString exe = QCoreApplication::applicationFilePath();
  const QString programFiles = KnownFolder(FOLDERID_ProgramFiles);
  const bool installed =
      !programFiles.isEmpty() && exe.startsWith(programFiles + "/", Qt::CaseInsensitive);
  // Named as Windows names paths, with "\\": the window shows it so when the
  // file cannot be read.
  const auto native = [](const std::string& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
  };
  if (!installed && QFileInfo(QFileInfo(exe).absolutePath()).isWritable()) {
    return native(IniPathFor(exe.toStdString()));
  }
  const QString folder = KnownFolder(FOLDERID_RoamingAppData) + "/vad-orador";
  // Never inside a folder another user controls: the window then says so.
  if (!settings::NotOwnPlace(folder.toStdString())) {
    CreateDirectoryW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(folder).utf16()),
                     nullptr);
  }
  return native((folder + "/vad-orador.ini").toStdString());
}

}  // namespace app
