#pragma once
// The file operations the register, the settings and the logs share, on
// descriptors. On Linux these are the system's own calls; on Windows the C
// runtime's descriptors stand over handles opened with CreateFileW (UTF-16
// paths, shared with other workstations), and each call is the Windows one
// (ReadFile and WriteFile at an offset, FlushFileBuffers, SetEndOfFile). A
// failure leaves errno saying why, on both.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace files {

// What ends a folder's name in a path: "/" on Linux (where "\\" is a
// letter like any other), "/" and "\\" on Windows.
extern const char* const kPathSeparators;

// At most size bytes at offset; the count done, or -1.
std::int64_t ReadAt(int fd, void* data, std::size_t size, std::int64_t offset);
std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset);
// At the descriptor's position (at its end for a file opened to append).
std::int64_t Read(int fd, void* data, std::size_t size);
std::int64_t Write(int fd, const void* data, std::size_t size);
bool Seek(int fd, std::int64_t offset);
std::int64_t SizeOf(int fd);  // -1 on failure
bool Truncate(int fd, std::int64_t size);
// What was written is on the disk: its data (SyncData), or its data and
// everything about it (Sync).
bool SyncData(int fd);
bool Sync(int fd);
bool Close(int fd);

// Which file a descriptor or a name holds, and as it is now.
struct Identity {
  std::uint64_t device = 0, file = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool regular = false;
  bool removed = false;  // no longer has a name
  bool operator==(const Identity&) const = default;
};
bool IdentityOf(int fd, Identity& identity);
bool IdentityAt(const std::string& path, Identity& identity);  // links followed

// The offset of the first data at or after at, past a hole of a sparse
// file; at itself where the system tells no holes; -1 when only holes follow.
std::int64_t NextData(int fd, std::int64_t at);

// A small note kept with the file and seen by no dBase reader (an extended
// attribute). -1 with errno ENOTSUP where the file system keeps none.
std::int64_t GetNote(int fd, const char* name, char* data, std::size_t size);
bool SetNote(int fd, const char* name, const std::string& text);
bool RemoveNote(int fd, const char* name);

// Opens path to read whatever it is, never waiting for a pipe's writer or
// a device (the caller looks with IdentityOf before reading); -1 and errno.
int OpenToRead(const std::string& path);
// Whether the running user may make and remove files in folder.
bool FolderWritable(const std::string& folder);

// Removes the file at path (not a folder).
bool Remove(const std::string& path);

// The running user's login name, and this machine's name.
std::string LoginName();
std::string HostName();
// The calendar time here, and how far it is ahead of UTC (seconds).
std::tm LocalTime(std::time_t when);
long UtcOffset(std::time_t when);

}  // namespace files
