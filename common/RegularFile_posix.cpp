/*
 * Walks a path to its file on descriptors and opens, makes or empties that file. The Located
 * constructor follows links one at a time, keeping the current folder open and noting each link's
 * owner, then weighs the owners once the end of the chain is known. Open and Create start from
 * what it stored and return its refusal unchanged when it failed. Rewrite stands apart: it opens
 * the path directly and checks the result afterwards.
 */
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "RegularFile.h"

namespace files {
namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit on a chain

// Splits path into its folder ("." when none) and last name.
void Split(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace

Located::Located(const std::string& path) {
  std::string folderPath;
  Split(path, folderPath, name);
  folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    Fail(Refusal::System);
    return;
  }
  std::vector<uid_t> linkOwners;
  // With a link "log.csv" to "../data/a.csv", the first pass moves folder to "../data" and name to
  // "a.csv", and the second finds the file.
  for (int links = 0;; ++links) {
    if (name.empty() || name == "." || name == "..") {
      errno = EISDIR;
      {
        Fail(Refusal::System);
        return;
      }
    }
    const int at = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) {
      if (errno != ENOENT) {
        Fail(Refusal::System);
        return;
      }
      break;  // none there: a file may be made at the name
    }
    struct stat looked {};
    if (::fstat(at, &looked) != 0) {
      ::close(at);
      {
        Fail(Refusal::System);
        return;
      }
    }
    if (!S_ISLNK(looked.st_mode)) {
      file = at;
      status = looked;
      break;
    }
    char target[PATH_MAX];
    // The empty path reads the link that the descriptor itself holds. One byte is kept back
    // because readlinkat writes no terminator.
    const ssize_t length = ::readlinkat(at, "", target, sizeof target - 1);
    ::close(at);
    if (length < 0) {
      Fail(Refusal::System);
      return;
    }
    // Forty links have been followed by now, so this would be the forty-first.
    if (links == kMostLinks) {
      errno = ELOOP;
      {
        Fail(Refusal::System);
        return;
      }
    }
    linkOwners.push_back(looked.st_uid);
    target[length] = '\0';
    std::string targetFolder;
    Split(target, targetFolder, name);
    if (std::strchr(target, '/') != nullptr) {
      // A relative target counts from the folder holding the link, not from the working directory;
      // for an absolute one openat ignores folder. The old folder is closed only after this open.
      const int next = ::openat(folder, targetFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) {
        Fail(Refusal::System);
        return;
      }
      ::close(folder);
      folder = next;
    }
  }
  // Each link its follower's own, or its target's owner's.
  for (const uid_t owner : linkOwners) {
    // A link to a missing file has no target owner to compare, so only the user's own links pass
    // then.
    if (owner != ::geteuid() && !(file >= 0 && owner == status.st_uid)) {
      errno = EPERM;
      {
        Fail(Refusal::ForeignSymlink);
        return;
      }
    }
  }
}

// Takes errno as it stands, so a refusal that no system call raised sets errno first.
void Located::Fail(Refusal why) {
  refusal = why;
  error = errno;
}

Located::~Located() {
  if (file >= 0) ::close(file);
  if (folder >= 0) ::close(folder);
}

Opened Located::Open(int flags) const {
  Opened opened;
  if (refusal != Refusal::None) {
    opened.refusal = refusal;
    opened.error = error;
    return opened;
  }
  if (file < 0) {
    opened.refusal = Refusal::System;
    opened.error = ENOENT;
    return opened;
  }
  if (!S_ISREG(status.st_mode)) {
    opened.refusal = Refusal::NotRegular;
    return opened;
  }
  // The descriptor looked at, reopened: no name is looked up again.
  // Non-blocking all the same, whatever the flags, until it is proved.
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  // An O_PATH descriptor can't be read or written, hence the second open through /proc.
  const int fd = ::open(self.c_str(), (flags & ~O_CREAT) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    opened.refusal = Refusal::System;
    opened.error = errno;
    return opened;
  }
  struct stat after {};
  if (::fstat(fd, &after) != 0 || after.st_dev != status.st_dev || after.st_ino != status.st_ino ||
      !S_ISREG(after.st_mode)) {
    ::close(fd);
    opened.refusal = Refusal::NotRegular;
    return opened;
  }
  // Blocking comes back only for a caller that did not ask for O_NONBLOCK.
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  opened.fd = fd;
  return opened;
}

Opened Located::Create(int flags, int mode) const {
  Opened opened;
  if (refusal != Refusal::None) return {-1, refusal, error};
  // O_EXCL gives EEXIST for whatever already holds the name, a dangling link included; Log's
  // constructor relies on that to look again.
  opened.fd = ::openat(folder, name.c_str(),
                       flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (opened.fd < 0) {
    opened.refusal = Refusal::System;
    opened.error = errno;
  }
  return opened;
}

Opened Rewrite(const std::string& path) {
  Opened opened;
  opened.fd = ::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat status {};
  if (opened.fd >= 0 && (::fstat(opened.fd, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(opened.fd);
    return {-1, Refusal::NotRegular, 0};
  }
  if (opened.fd < 0) {
    opened.refusal = Refusal::System;
    opened.error = errno;
  }
  return opened;
}

}  // namespace files
