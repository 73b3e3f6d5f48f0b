/*
 * Gives the shared file operations their Windows form, over the handles that stand behind C
 * runtime descriptors. Calls made straight to Windows report through GetLastError, so their
 * failures are turned into errno before returning, and callers need only one way of asking why.
 * Positioned reads, sizes, truncation and flushing go to the handle, while sequential reads,
 * writes and seeks go through the runtime. Notes and holes are answered as unsupported or unknown,
 * which callers must be ready for.
 */
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>

#include "FileIo.h"
#include "WinSystem.h"

namespace files {

const char* const kPathSeparators = "/\\";
namespace {

// Limits one transfer to 1 GiB, since narrowing alone would turn a size of exactly 4 GiB into 0.
// Larger requests are done in part, and the returned count says how far.
DWORD Clamped(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

}  // namespace

std::int64_t ReadAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  OVERLAPPED at = win::AtOffset(offset);
  DWORD got = 0;
  if (ReadFile(win::HandleOf(fd), data, Clamped(size), &got, &at)) return got;
  // With an offset given, Windows reports reading at or past the end as an error; pread returns 0
  // there, and so does this.
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  win::SetErrno();
  return -1;
}

std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  OVERLAPPED at = win::AtOffset(offset);
  DWORD done = 0;
  if (WriteFile(win::HandleOf(fd), data, Clamped(size), &done, &at)) return done;
  win::SetErrno();
  return -1;
}

std::int64_t Read(int fd, void* data, std::size_t size) {
  return ::_read(fd, data, static_cast<unsigned>(Clamped(size)));
}

std::int64_t Write(int fd, const void* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(Clamped(size)));
}

bool Seek(int fd, std::int64_t offset) {
  return ::_lseeki64(fd, offset, SEEK_SET) == offset;
}

std::int64_t SizeOf(int fd) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(win::HandleOf(fd), &size)) return size.QuadPart;
  win::SetErrno();
  return -1;
}

bool Truncate(int fd, std::int64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  // The new end is passed as a value, so the descriptor's position need not be moved there first,
  // as SetEndOfFile would require.
  if (SetFileInformationByHandle(win::HandleOf(fd), FileEndOfFileInfo, &end, sizeof end))
    return true;
  win::SetErrno();
  return false;
}

bool SyncData(int fd) {
  // Data is not flushed apart from metadata here, so this costs as much as Sync.
  return Sync(fd);
}

bool Sync(int fd) {
  if (FlushFileBuffers(win::HandleOf(fd))) return true;
  win::SetErrno();
  return false;
}

bool Close(int fd) {
  // Must come before the close, while the descriptor still leads to its handle. Windows reuses
  // handle values, and records left behind would be taken for locks on whichever file gets the
  // value next.
  win::ForgetLocks(win::HandleOf(fd));
  return ::_close(fd) == 0;
}

namespace {

bool IdentityOfHandle(HANDLE handle, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    win::SetErrno();
    return false;
  }
  identity.device = info.dwVolumeSerialNumber;
  // The index comes in two halves: high 1 and low 5 make 0x100000005. It tells files apart only
  // together with the volume's serial number.
  identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size =
      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  const std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                              info.ftLastWriteTime.dwLowDateTime;
  identity.modified = static_cast<std::int64_t>(ticks) * 100;  // from 100 ns ticks
  // A pipe or console has no directory attribute either, so the handle's type must also be disk.
  identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                     GetFileType(handle) == FILE_TYPE_DISK;
  identity.removed = info.nNumberOfLinks == 0;
  return true;
}

}  // namespace

bool IdentityOf(int fd, Identity& identity) {
  return IdentityOfHandle(win::HandleOf(fd), identity);
}

bool IdentityAt(const std::string& path, Identity& identity) {
  // Asks only for attributes, which works on files whose contents are closed to the user or opened
  // by others without sharing. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all.
  const HANDLE handle = CreateFileW(win::Wide(path).c_str(), FILE_READ_ATTRIBUTES, win::kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    win::SetErrno();
    return false;
  }
  const bool known = IdentityOfHandle(handle, identity);
  CloseHandle(handle);
  return known;
}

std::int64_t NextData(int, std::int64_t at) {
  // Every offset counts as data, so callers read through holes as zeros.
  return at;
}

// The notes are kept in the file beside the table (the callers' fallback):
// it is read the same by a Linux workstation on the register's share, and
// kept by every file system a register may be on (FAT on a stick, a Samba
// share without streams), where an alternate data stream is not.
std::int64_t GetNote(int, const char*, char*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}

bool SetNote(int, const char*, const std::string&) {
  errno = ENOTSUP;
  return false;
}

bool RemoveNote(int, const char*) {
  errno = ENOTSUP;
  return false;
}

int OpenToRead(const std::string& path) {
  const HANDLE handle = CreateFileW(win::Wide(path).c_str(), GENERIC_READ, win::kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return win::DescriptorOf(handle, _O_RDONLY);
  win::SetErrno();
  return -1;
}

// Asked of the folder itself: a file made and removed again says what
// access rights, inherited and shared, would refuse.
bool FolderWritable(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(win::Wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    win::SetErrno();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // GetFileAttributesW succeeds for plain files too, so errno must be set by hand.
    errno = ENOTDIR;
    return false;
  }
  wchar_t probe[MAX_PATH + 1];
  // With 0 as the number, the call picks an unused name and creates the file, so success itself
  // proves the right; the empty file must then be deleted.
  if (GetTempFileNameW(win::Wide(folder).c_str(), L"vad", 0, probe) == 0) {
    win::SetErrno();
    return false;
  }
  DeleteFileW(probe);
  return true;
}

bool Remove(const std::string& path) {
  if (DeleteFileW(win::Wide(path).c_str())) return true;
  win::SetErrno();
  return false;
}

std::string LoginName() {
  wchar_t name[257];
  DWORD size = 257;
  // GetUserNameW counts the closing NUL in size: "anna" gives 5, and 4 characters are taken.
  // GetComputerNameExW in HostName leaves it out on success, hence no subtraction there.
  return GetUserNameW(name, &size) ? win::Narrow(std::wstring_view(name, size - 1)) : std::string();
}

std::string HostName() {
  wchar_t name[256];
  DWORD size = 256;
  return GetComputerNameExW(ComputerNameDnsHostname, name, &size)
             ? win::Narrow(std::wstring_view(name, size))
             : std::string();
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

long UtcOffset(std::time_t when) {
  std::tm local = LocalTime(when);
  // Reading the local fields as if they were UTC shifts the time by the offset: at UTC+3, when = 0
  // gives 03:00, which reads back as 10800.
  return static_cast<long>(_mkgmtime(&local) - when);
}

}  // namespace files
