/*
 * Replaces a file's content on Windows, giving back nothing on success or the reason as a
 * sentence. The text goes first into a new hidden file in the same folder, which then takes the
 * target's name, so a failed write leaves the old file untouched. Only when an existing file's
 * folder denies the new file is the target overwritten directly, with the original text at hand to
 * put back.
 */
#include <cerrno>
#include <cstring>
#include <random>

#include "FileReplace.h"
#include "WinSystem.h"

namespace settings {
namespace {

std::string SystemError() {
  return std::strerror(win::ErrnoOf(GetLastError()));
}

bool WriteAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  // A short write counts as failure, even when WriteFile itself reports success.
  return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size() && FlushFileBuffers(handle);
}

// The file written again where it stands, from its start: for a folder the
// user may not make files in. The old content is put back if it fails.
std::optional<std::string> WriteInPlace(const std::wstring& path, const std::string& text,
                                        const std::string& original) {
  // OPEN_EXISTING does not truncate, and the reparse flag opens a link itself, not its target.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, win::kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemError();
  const auto rewrite = [handle](const std::string& bytes) {
    // SetFilePointer returns the new position, so 0 is success here. SetEndOfFile cuts the old
    // tail: 40 bytes written over 100 leave 40.
    return SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 && WriteAll(handle, bytes) &&
           SetEndOfFile(handle) && FlushFileBuffers(handle);
  };
  std::optional<std::string> why;
  if (!rewrite(text)) {
    // Taken before the second rewrite, whose calls may replace the last error.
    why = SystemError();
    if (!rewrite(original)) *why += "; прежнее содержимое восстановить не удалось";
  }
  CloseHandle(handle);
  return why;
}

}  // namespace

// Written beside the file under a passing name, then put in its place by
// ReplaceFileW, which keeps the old file's access rights and attributes.
std::optional<std::string> ReplaceContent(const std::string& path, const std::string& text,
                                          const std::string& original) {
  const std::wstring wide = win::Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return std::string("это не обычный файл (папка или ссылка)");
  }
  std::random_device random;
  std::wstring passing;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    passing = wide + L"." + std::to_wstring(random() % 1000000) + L".new";
    handle = CreateFileW(passing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
    // Only a taken name is worth another draw; any other error ends the loop and is still the last
    // error below.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_ACCESS_DENIED && exists) return WriteInPlace(wide, text, original);
    return SystemError();
  }
  const bool written = WriteAll(handle, text);
  std::optional<std::string> why;
  if (!written) why = SystemError();
  // Opened without sharing, the file must be closed before it can be renamed.
  CloseHandle(handle);
  if (!why) {
    const bool placed = exists ? ReplaceFileW(wide.c_str(), passing.c_str(), nullptr,
                                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                               : MoveFileExW(passing.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH);
    if (placed) {
      // The passing file was created hidden; a new target must not stay so.
      SetFileAttributesW(wide.c_str(), exists ? attributes : FILE_ATTRIBUTE_NORMAL);
      return std::nullopt;
    }
    why = SystemError();
  }
  DeleteFileW(passing.c_str());
  return why;
}

}  // namespace settings
