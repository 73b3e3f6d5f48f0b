#include <cerrno>
#include <cstring>
#include <random>

#include "DbfCreate.h"
#include "WinSystem.h"

namespace reg {
namespace {

std::string Failure(const std::string& path, int error) {
  return "Не удалось создать таблицу \"" + path + "\": " + std::strerror(error);
}

// Gives the new file, open as handle, the name path, unless a file is there:
// renamed through its handle, so that nothing put at its passing name
// meanwhile is what arrives. 0, or errno.
int RenameInto(HANDLE handle, const std::wstring& path) {
  const std::size_t size = sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t);
  std::string buffer(size, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, path.data(), path.size() * sizeof(wchar_t));
  if (SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(size)))
    return 0;
  return win::ErrnoOf(GetLastError());
}

}  // namespace

// Made under a passing name beside the table, written and flushed, then
// renamed into place without replacing what may have arrived there.
bool CreateTable(const std::string& path, const std::vector<FieldDef>& fields, Creation) {
  const std::string bytes = EmptyTable(fields);
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::random_device random;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 20 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    const std::string passing = path.substr(0, name) + "." + path.substr(name) + "." +
                                std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(random()) + ".new";
    handle = CreateFileW(win::Wide(passing).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) throw TableError(Failure(path, win::ErrnoOf(GetLastError())));
  DWORD written = 0;
  int error =
      WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(handle)
          ? 0
          : win::ErrnoOf(GetLastError());
  if (error == 0) error = RenameInto(handle, win::Wide(path));
  if (error == 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  } else {
    // Never left half made, whatever happened.
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
  }
  CloseHandle(handle);
  if (error == EEXIST) return false;
  if (error != 0) throw TableError(Failure(path, error));
  return true;
}

}  // namespace reg
