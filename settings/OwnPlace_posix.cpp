#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "OwnPlace.h"

namespace settings {
namespace {

bool TrustedOwner(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

// A group of the user's alone, as systems with a group per user give every
// file (and a umask of 002 makes their folders group-writable): named as the
// user, with no other member.
bool PrivateGroup(gid_t gid) {
  const passwd* user = ::getpwuid(::geteuid());
  const group* found = ::getgrgid(gid);
  if (user == nullptr || found == nullptr || std::strcmp(found->gr_name, user->pw_name) != 0) {
    return false;
  }
  for (char** member = found->gr_mem; *member != nullptr; ++member) {
    if (std::strcmp(*member, user->pw_name) != 0) return false;
  }
  return true;
}

// Each name on the way, from the root; a relative path from the working folder.
std::optional<std::string> CheckWay(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return std::string(std::strerror(errno));
    absolute = std::string(here) + "/" + absolute;
  }
  for (std::size_t end = 0; end != std::string::npos;) {
    end = absolute.find('/', end + 1);
    const std::string name = end == std::string::npos ? absolute : absolute.substr(0, end);
    if (name.empty() || name.back() == '/') continue;  // "//" or a trailing "/"
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) {
      if (errno == ENOENT) return std::nullopt;  // made later, in what was checked
      return "\"" + name + "\": " + std::strerror(errno);
    }
    if (!TrustedOwner(status.st_uid)) {
      return std::string(S_ISLNK(status.st_mode)   ? "ссылка"
                         : S_ISDIR(status.st_mode) ? "папка"
                                                   : "файл") +
             " \"" + name + "\" принадлежит другому пользователю";
    }
    // A sticky folder (/tmp) lets no one else rename or remove what is ours in it.
    const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    const bool othersWrite = (status.st_mode & S_IWOTH) != 0 ||
                             ((status.st_mode & S_IWGRP) != 0 && !PrivateGroup(status.st_gid));
    if (!S_ISLNK(status.st_mode) && othersWrite && !sticky) {
      return std::string(S_ISDIR(status.st_mode) ? "в папку" : "в файл") + " \"" + name +
             "\" могут писать другие пользователи";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> NotOwnPlace(const std::string& path) {
  // The way as named (its links), then the way the links lead to.
  if (auto why = CheckWay(path)) return why;
  std::string existing = path;
  std::string rest;
  for (;;) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(existing.c_str(), nullptr),
                                                           &std::free);
    if (real) return CheckWay(std::string(real.get()) + rest);
    const std::size_t slash = existing.rfind('/');
    if (errno != ENOENT || slash == std::string::npos || slash == 0) return std::nullopt;
    rest = existing.substr(slash) + rest;
    existing.resize(slash);
  }
}

}  // namespace settings
