#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "RegularFile.h"
#include "WinSystem.h"

namespace files {
namespace {

DWORD AccessOf(int flags) {
  switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY:
      return GENERIC_WRITE;
    case O_RDWR:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

// What the C runtime keeps of the flags: the access and appending.
int RuntimeFlags(int flags) {
  return (flags & (O_RDONLY | O_WRONLY | O_RDWR | O_APPEND));
}

// Opens path itself, a link or other reparse point included (never what it
// leads to).
HANDLE OpenAsIs(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(
      win::Wide(path).c_str(), access, win::kShareAll, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Why what handle holds is not a regular file to open; None when it is.
Refusal Judge(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  if (!GetFileInformationByHandle(handle, &info)) {
    win::SetErrno();
    return Refusal::System;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Refusal::ForeignSymlink;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(handle) != FILE_TYPE_DISK) {
    return Refusal::NotRegular;
  }
  return Refusal::None;
}

Opened Failed() {
  Opened opened;
  opened.refusal = Refusal::System;
  opened.error = win::ErrnoOf(GetLastError());
  return opened;
}

}  // namespace

// A link at the name is refused: making one takes a privilege on Windows,
// and whose it is cannot be weighed as on Linux.
Located::Located(const std::string& path) : name(path) {
  const HANDLE handle = OpenAsIs(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;  // a file may be made at the name
    errno = win::ErrnoOf(error);
    Fail(Refusal::System);
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const Refusal refused = Judge(handle, info);
  if (refused == Refusal::ForeignSymlink) {
    CloseHandle(handle);
    errno = EPERM;
    Fail(refused);
    return;
  }
  status.st_mode = refused == Refusal::None ? S_IFREG : S_IFDIR;
  status.st_size =
      static_cast<off_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  file = win::DescriptorOf(handle, O_RDONLY);
}

void Located::Fail(Refusal why) {
  refusal = why;
  error = errno;
}

Located::~Located() {
  if (file >= 0) ::_close(file);
}

Opened Located::Open(int flags) const {
  if (refusal != Refusal::None) return {-1, refusal, error};
  if (file < 0) return {-1, Refusal::System, ENOENT};
  if (!S_ISREG(status.st_mode)) return {-1, Refusal::NotRegular, 0};
  const HANDLE handle = OpenAsIs(name, AccessOf(flags), OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  // The same file as was looked at, or none.
  BY_HANDLE_FILE_INFORMATION looked{}, opened{};
  const Refusal refused = Judge(handle, opened);
  if (refused != Refusal::None || !GetFileInformationByHandle(win::HandleOf(file), &looked) ||
      looked.dwVolumeSerialNumber != opened.dwVolumeSerialNumber ||
      looked.nFileIndexHigh != opened.nFileIndexHigh ||
      looked.nFileIndexLow != opened.nFileIndexLow) {
    CloseHandle(handle);
    return {-1, refused == Refusal::None ? Refusal::NotRegular : refused, errno};
  }
  const int fd = win::DescriptorOf(handle, RuntimeFlags(flags));
  if (fd < 0) return {-1, Refusal::System, errno};
  return {fd, Refusal::None, 0};
}

Opened Located::Create(int flags, int) const {
  if (refusal != Refusal::None) return {-1, refusal, error};
  // CREATE_NEW never follows a link that stands at the name.
  const HANDLE handle = CreateFileW(win::Wide(name).c_str(), AccessOf(flags), win::kShareAll,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  const int fd = win::DescriptorOf(handle, RuntimeFlags(flags));
  if (fd < 0) return {-1, Refusal::System, errno};
  return {fd, Refusal::None, 0};
}

Opened Rewrite(const std::string& path) {
  const HANDLE handle = OpenAsIs(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  BY_HANDLE_FILE_INFORMATION info{};
  const Refusal refused = Judge(handle, info);
  FILE_END_OF_FILE_INFO empty{};
  if (refused != Refusal::None ||
      !SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
    const int error = refused == Refusal::None ? win::ErrnoOf(GetLastError()) : errno;
    CloseHandle(handle);
    return {-1, refused == Refusal::None ? Refusal::System : refused, error};
  }
  const int fd = win::DescriptorOf(handle, O_WRONLY);
  if (fd < 0) return {-1, Refusal::System, errno};
  return {fd, Refusal::None, 0};
}

}  // namespace files
