#include "DbfCreate.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace reg {
namespace {

// How often a creation is tried again when another user spoils the
// passing name.
constexpr int kAttempts = 20;

// A name beside the table's that no other workstation picks, and no longer
// than the file system takes a name: a long table name is cut in it.
std::string PassingName(const std::string& name) {
  std::random_device random;
  const std::string unique =
      "." + std::to_string(getpid()) + "-" + std::to_string(random()) + ".dbf";
  return "." + name.substr(0, NAME_MAX - 1 - unique.size()) + unique;
}

// Whether name in folder is the file open as fd.
bool IsOurs(int folder, const std::string& name, int fd) {
  struct stat atName {
  }, open{};
  return ::fstatat(folder, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && atName.st_dev == open.st_dev && atName.st_ino == open.st_ino;
}

// Puts the file open as fd (created as passing) at name without replacing a
// file there. 0, or the error.
int LinkIntoPlace(int folder, const std::string& passing, int fd, const std::string& name) {
  // Through the descriptor: whatever another user has put at the passing
  // name by now, it is this file that is linked.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  int error = errno;
  if (error == ENOENT && !passing.empty() && ::access("/proc/self/fd", F_OK) != 0) {
    // No /proc: the name it was made under, then proved to be this file.
    error = ::linkat(folder, passing.c_str(), folder, name.c_str(), 0) == 0 ? 0 : errno;
  } else if (error == EPERM || error == ENOTSUP || error == ENOSYS) {
    // A file system without hard links (FAT): an exclusive rename does the same.
    error = ::renameat2(folder, passing.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0
                ? 0
                : errno;
  } else {
    return error;
  }
  if (error != 0) return error;
  if (IsOurs(folder, name, fd)) return 0;
  ::unlinkat(folder, name.c_str(), 0);  // what was swapped in is not left as the table
  return EAGAIN;
}

std::string Failure(const std::string& path, int error) {
  return "Не удалось создать таблицу \"" + path + "\": " + std::strerror(error);
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool CreateTable(const std::string& path, const std::vector<FieldDef>& fields, Creation how) {
  const std::string bytes = EmptyTable(fields);
  const std::size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  // Every step on descriptors: the folder is looked up once, and the new
  // file is written through the descriptor it was made with, never looked
  // up by name again. Where the file system can, it has no name at all
  // until it is whole; elsewhere it is made under a passing name,
  // exclusively and never through a link.
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw TableError(Failure(path, errno));
  int error = 0;
  bool unnamed = how == Creation::Unnamed;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string passing;
    int fd = -1;
    if (unnamed) {
      fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) break;
      unnamed = fd >= 0;
    }
    if (!unnamed) {
      passing = PassingName(name);
      fd = ::openat(folder, passing.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    }
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;  // another user took the name first
      break;
    }
    error = WriteAll(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
    if (error == 0) error = LinkIntoPlace(folder, passing, fd, name);
    // Gone once linked, and never left half made. The name is ours: what
    // another user put there meanwhile goes too.
    if (!passing.empty()) ::unlinkat(folder, passing.c_str(), 0);
    ::close(fd);
    // ENOENT: another user took the passing name away before the link.
    if (error != ENOENT || unnamed) break;
  }
  ::close(folder);
  if (error == EEXIST) return false;
  if (error != 0) throw TableError(Failure(path, error));
  return true;
}

}  // namespace reg
