/*
 * Carries out the shared file operations with Linux system calls, nearly one for one, so a failed
 * file call leaves the system's own errno for the caller. The reads and writes may do less than
 * asked, and going on with the rest is left to the caller. Both identity queries fill their result
 * through one conversion, so what a descriptor holds can be compared with what a path names now.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "FileIo.h"

namespace files {

const char* const kPathSeparators = "/";

std::int64_t ReadAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  return ::pread(fd, data, size, offset);
}
std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return ::pwrite(fd, data, size, offset);
}
std::int64_t Read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}
std::int64_t Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
bool Seek(int fd, std::int64_t offset) {
  return ::lseek(fd, offset, SEEK_SET) == offset;
}
std::int64_t SizeOf(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}
bool Truncate(int fd, std::int64_t size) {
  return ::ftruncate(fd, size) == 0;
}
bool SyncData(int fd) {
  return ::fdatasync(fd) == 0;
}
bool Sync(int fd) {
  return ::fsync(fd) == 0;
}
bool Close(int fd) {
  return ::close(fd) == 0;
}

namespace {
// Device and inode together tell the file; size and time tell whether it changed. A link count of
// zero means that the file was unlinked while still open.
Identity Of(const struct stat& status) {
  Identity identity;
  identity.device = status.st_dev;
  identity.file = status.st_ino;
  identity.size = status.st_size;
  identity.modified = std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
  identity.regular = S_ISREG(status.st_mode);
  identity.removed = status.st_nlink == 0;
  return identity;
}
}  // namespace

bool IdentityOf(int fd, Identity& identity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  identity = Of(status);
  return true;
}
bool IdentityAt(const std::string& path, Identity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  identity = Of(status);
  return true;
}

std::int64_t NextData(int fd, std::int64_t at) {
  const off_t data = ::lseek(fd, at, SEEK_DATA);
  // ENXIO means no data from here to the end. Any other error is taken as "holes unknown", and the
  // caller reads on from at. A successful call also moves the descriptor's position, so a later
  // Read or Write needs a Seek first.
  if (data < 0) return errno == ENXIO ? -1 : at;
  return data;
}

std::int64_t GetNote(int fd, const char* name, char* data, std::size_t size) {
  return ::fgetxattr(fd, name, data, size);
}
bool SetNote(int fd, const char* name, const std::string& text) {
  // Flags of 0 create the note or replace the one there.
  return ::fsetxattr(fd, name, text.data(), text.size(), 0) == 0;
}
bool RemoveNote(int fd, const char* name) {
  return ::fremovexattr(fd, name) == 0;
}

int OpenToRead(const std::string& path) {
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool FolderWritable(const std::string& folder) {
  // Adding or removing a name in a folder takes both write and search permission.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::string LoginName() {
  if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr) return user->pw_name;
  // A user without a password entry is still told apart, by number.
  return std::to_string(::geteuid());
}
std::string HostName() {
  // The array starts zeroed and its last byte is never offered, so a name cut short still ends in
  // NUL.
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  return host;
}
std::tm LocalTime(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  return local;
}
long UtcOffset(std::time_t when) {
  return LocalTime(when).tm_gmtoff;
}

}  // namespace files
