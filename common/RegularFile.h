#pragma once
// Opening a file the user named in a folder others may write to (a shared
// register folder, a settings file beside a shared executable): only a
// regular file is opened, and a symbolic link only when it belongs to the
// user running the program or to the owner of what it points to, as the
// kernel's protected_symlinks rule does in sticky folders, here in every one.

#include <string>

namespace files {

enum class Refusal {
  None,
  System,          // errno says why
  NotRegular,      // a folder, pipe, socket or device
  ForeignSymlink,  // a link of another user to a file that is not theirs
};

struct Opened {
  int fd = -1;
  Refusal refusal = Refusal::None;
  int error = 0;  // errno, for Refusal::System
};

// Whether the links at path (its last component, and the links that one
// leads to) may be followed. A path that is not a link may.
bool MayFollow(const std::string& path);

// Opens an existing file with open(2)'s flags (O_CLOEXEC and O_NOCTTY added),
// never blocking on what is not a regular file and never opening a device
// or a pipe at all: the path is looked at first, then opened, and the file
// opened must be the one looked at.
Opened OpenRegular(const std::string& path, int flags);

// A sentence that says why, in the program's language.
std::string Describe(const Opened& opened);

}  // namespace files
