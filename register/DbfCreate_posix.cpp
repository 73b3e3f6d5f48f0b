#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "DbfCreate.h"

namespace reg {
namespace {

// How often a new private folder is tried when its name is taken.
constexpr int kAttempts = 20;

// A name beside the table's that no other workstation picks, and no longer
// than the file system takes a name: a long table name is cut in it.
std::string PassingName(const std::string& name) {
  std::random_device random;
  const std::string unique =
      "." + std::to_string(getpid()) + "-" + std::to_string(random()) + ".new";
  return "." + name.substr(0, NAME_MAX - 1 - unique.size()) + unique;
}

// A folder of the running user's alone, made beside the table: a file made
// in it is out of reach of every other user, even in a folder they may
// write (they could rename the folder, never touch what is in it). -1 and
// errno when none could be made.
int MakePrivateFolder(int folder, const std::string& name, std::string& made) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    made = PassingName(name);
    if (::mkdirat(folder, made.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    const int fd = ::openat(folder, made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0)
      return fd;
    // Another user swapped something in for it: theirs is left alone, and
    // ours, wherever it went, is empty.
    if (fd >= 0) ::close(fd);
  }
  errno = EAGAIN;  // not EEXIST, which would say the table is there
  return -1;
}

// Removes the private folder made as name, if what stands there is still it.
void RemovePrivateFolder(int folder, const std::string& name, int fd) {
  struct stat atName {
  }, open{};
  if (::fstatat(folder, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
      ::fstat(fd, &open) == 0 && atName.st_dev == open.st_dev && atName.st_ino == open.st_ino)
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// Puts the file open as fd at name without replacing a file there; passing
// is its name in private, empty for a file made without a name. 0, or the
// error.
int LinkIntoPlace(int folder, int private_, const std::string& passing, int fd,
                  const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
  if (passing.empty()) return error;
  if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
    return ::linkat(private_, passing.c_str(), folder, name.c_str(), 0) == 0 ? 0 : errno;
  // A file system without hard links (FAT): an exclusive rename does the same.
  if (error == EPERM || error == ENOTSUP || error == ENOSYS)
    return ::renameat2(private_, passing.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0
               ? 0
               : errno;
  return error;
}

// A file system in user space answers by name, not by what a descriptor
// holds: a private folder another user swaps for a link there leads the
// next name made in it wherever the link points.
bool InUserSpace(int folder) {
  constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
  struct statfs system {};
  return ::fstatfs(folder, &system) == 0 && system.f_type == kFuseMagic;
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
  // until it is whole; elsewhere it is made in a private folder of ours.
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw TableError(Failure(path, errno));
  int fd = -1;
  if (how == Creation::Unnamed) {
    fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int error = errno;
      ::close(folder);
      throw TableError(Failure(path, error));
    }
  }
  std::string privateName, passing;
  int private_ = -1;
  // In user space the table is made under its own name at once, never
  // through a link, and written through what was made: nothing is looked
  // up by a name another user could swap (the kernel there trusts the file
  // system's word for what a name holds). Its locks reach no other
  // workstation there anyway, so none waits for it to be whole.
  const bool inPlace = fd < 0 && InUserSpace(folder);
  if (inPlace) {
    fd = ::openat(folder, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  } else if (fd < 0) {
    private_ = MakePrivateFolder(folder, name, privateName);
    if (private_ >= 0) {
      passing = name;
      fd = ::openat(private_, passing.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    }
  }
  int error = fd < 0 ? errno : 0;
  if (error == 0) error = WriteAll(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
  if (error == 0 && !inPlace) error = LinkIntoPlace(folder, private_, passing, fd, name);
  // Never left half made, whatever happened. Closed before its name goes:
  // a file system in user space keeps a file removed while open under a
  // hidden name of its own.
  if (fd >= 0) ::close(fd);
  if (inPlace && fd >= 0 && error != 0) ::unlinkat(folder, name.c_str(), 0);
  if (!passing.empty()) ::unlinkat(private_, passing.c_str(), 0);
  if (private_ >= 0) {
    RemovePrivateFolder(folder, privateName, private_);
    ::close(private_);
  }
  ::close(folder);
  if (error == EEXIST) return false;
  if (error != 0) throw TableError(Failure(path, error));
  return true;
}

}  // namespace reg
