#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "FileReplace.h"
#include "RegularFile.h"

namespace settings {
namespace {

std::string SystemError() {
  return std::strerror(errno);
}

// Makes a new file, owner-only, beside name in folder, under a name no one
// else has (given back in created); never through a link. -1 and errno when
// it cannot.
int CreateBeside(int folder, const std::string& name, std::string& created) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = name + ".";
    for (int i = 0; i < 6; ++i) created += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = ::openat(folder, created.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::optional<std::string> ReplaceContent(const std::string& path, const std::string& text,
                                          const std::string& original) {
  // Through a symbolic link, the file it points to is replaced; a link
  // another user planted is not followed. Everything after this look is
  // done on its descriptors: another user who swaps the name meanwhile
  // changes nothing of what is checked, copied or written.
  const files::Located at(path);
  if (at.refusal != files::Refusal::None) {
    return files::Describe({-1, at.refusal, at.error});
  }
  const bool exists = at.file >= 0;
  if (exists && !S_ISREG(at.status.st_mode)) {
    return files::Describe({-1, files::Refusal::NotRegular, 0});
  }
  // Replacing needs only the folder's permission; a file the user may not
  // write is not the user's to replace.
  const std::string checked = "/proc/self/fd/" + std::to_string(at.file);
  if (exists && ::faccessat(AT_FDCWD, checked.c_str(), W_OK, AT_EACCESS) != 0) {
    return SystemError();
  }
  const auto writeAll = [](int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };

  std::string temporary;
  const int fd = CreateBeside(at.folder, at.name, temporary);
  if (fd < 0 && !(errno == EACCES && exists)) return SystemError();
  // A new file takes the old one's owner, group and mode (a file shared by a
  // group beside the executable stays the group's), never a set-ID or
  // sticky bit.
  const mode_t mode = at.status.st_mode & 0777;
  bool same = fd >= 0;
  if (same && exists) {
    same = ::fchmod(fd, mode) == 0 &&
           ((at.status.st_uid == ::geteuid() && at.status.st_gid == ::getegid()) ||
            ::fchown(fd, at.status.st_uid, at.status.st_gid) == 0) &&
           ::fchmod(fd, mode) == 0;
  } else if (same) {
    same = ::fchmod(fd, 0600) == 0;
  }
  if (same) {
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    const std::string error = ok ? std::string() : SystemError();
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::renameat(at.folder, temporary.c_str(), at.folder, at.name.c_str()) != 0) {
      const std::string reason = error.empty() ? SystemError() : error;
      ::unlinkat(at.folder, temporary.c_str(), 0);
      return reason;
    }
    return std::nullopt;
  }

  // The file cannot be replaced by one like it (another user's file the
  // user may write, or a folder the user may not write): written in place,
  // through the descriptor checked, as text editors do. The old content
  // waits beside it until the new is whole, where the folder takes a file.
  if (fd >= 0) {
    const bool kept = writeAll(fd, original) && ::fsync(fd) == 0;
    ::close(fd);
    if (!kept) {
      ::unlinkat(at.folder, temporary.c_str(), 0);
      temporary.clear();
    }
  } else {
    temporary.clear();
  }
  const files::Opened opened = at.Open(O_WRONLY);
  const int in = opened.fd;
  if (in < 0) {
    if (!temporary.empty()) ::unlinkat(at.folder, temporary.c_str(), 0);
    return files::Describe(opened);
  }
  bool ok = writeAll(in, text) && ::ftruncate(in, static_cast<off_t>(text.size())) == 0 &&
            ::fsync(in) == 0;
  std::string error = ok ? std::string() : SystemError();
  if (!ok) {
    // The old content back, as far as the disk lets it.
    const bool restored = ::lseek(in, 0, SEEK_SET) == 0 && writeAll(in, original) &&
                          ::ftruncate(in, static_cast<off_t>(original.size())) == 0 &&
                          ::fsync(in) == 0;
    if (!restored && !temporary.empty()) {
      error += "; прежнее содержимое сохранено в \"" + temporary + "\" рядом с ним";
      temporary.clear();
    }
  }
  ok = ::close(in) == 0 && ok;
  if (!temporary.empty()) ::unlinkat(at.folder, temporary.c_str(), 0);
  if (!ok) return error.empty() ? SystemError() : error;
  return std::nullopt;
}

}  // namespace settings
