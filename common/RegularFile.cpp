#include "RegularFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

bool MayFollow(const std::string& path) {
  struct stat target {};
  const bool targetExists = ::stat(path.c_str(), &target) == 0;
  const uid_t user = ::geteuid();
  std::string link = path;
  for (int depth = 0; depth < 40; ++depth) {  // the kernel's own limit on a chain
    struct stat status {};
    if (::lstat(link.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    if (status.st_uid != user && !(targetExists && status.st_uid == target.st_uid)) return false;
    char next[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), next, sizeof next - 1);
    if (length < 0) return true;  // gone meanwhile: the open says so
    next[length] = '\0';
    if (next[0] == '/') {
      link = next;
    } else {
      const std::size_t slash = link.rfind('/');
      link = (slash == std::string::npos ? std::string() : link.substr(0, slash + 1)) + next;
    }
  }
  return true;  // a loop: the open fails with ELOOP
}

Opened OpenRegular(const std::string& path, int flags) {
  Opened opened;
  const auto failed = [&opened](Refusal refusal) {
    opened.refusal = refusal;
    opened.error = errno;
    return opened;
  };
  if (!MayFollow(path)) return failed(Refusal::ForeignSymlink);
  const int looked = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (looked < 0) return failed(Refusal::System);
  struct stat before {};
  const bool regular = ::fstat(looked, &before) == 0 && S_ISREG(before.st_mode);
  ::close(looked);
  if (!regular) return failed(Refusal::NotRegular);

  // Non-blocking, so that whatever is put in the file's place meanwhile
  // cannot hold the program before it is seen for what it is.
  const int fd = ::open(path.c_str(), (flags & ~O_CREAT) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failed(Refusal::System);
  struct stat after {};
  if (::fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
    ::close(fd);
    return failed(Refusal::NotRegular);
  }
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  opened.fd = fd;
  return opened;
}

std::string Describe(const Opened& opened) {
  switch (opened.refusal) {
    case Refusal::None:
      return {};
    case Refusal::System:
      return std::strerror(opened.error);
    case Refusal::NotRegular:
      return "это не обычный файл (папка, канал или устройство)";
    case Refusal::ForeignSymlink:
      return "это символическая ссылка другого пользователя на чужой файл";
  }
  return {};
}

}  // namespace files
