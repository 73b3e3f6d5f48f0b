#pragma once
// Opening a file the user named in a folder others may write to (a shared
// register folder, a settings file beside a shared executable): only a
// regular file is opened, and a symbolic link only when it belongs to the
// user running the program or to the owner of what it points to, as the
// kernel's protected_symlinks rule does in sticky folders, here in every one.
//
// Every step is taken on descriptors: the name is looked at without
// following it, each link is read from the descriptor that looked at it,
// and the file is opened through the descriptor that was checked, so that
// another user who swaps the name meanwhile changes nothing of what is read
// or written. On Windows the name is opened once, as it stands (a link or
// other reparse point is not followed but refused), and the handle that
// looked is the one read or written; folder is then -1 and name the whole
// path.

#include <sys/stat.h>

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

// Where a path leads, links followed by the rule above: the folder of the
// last name (a descriptor open O_PATH), that name, and the file there (a
// descriptor open O_PATH, or -1 when there is none). Closes what it holds.
class Located {
 public:
  explicit Located(const std::string& path);
  ~Located();
  Located(const Located&) = delete;
  Located& operator=(const Located&) = delete;

  // Refusal::None when the folder was reached and the links may be followed.
  Refusal refusal = Refusal::None;
  int error = 0;
  int folder = -1;
  std::string name;
  int file = -1;
  struct stat status {};  // of the file, when there is one

  // The file opened with open(2)'s flags (O_CLOEXEC and O_NOCTTY added,
  // never O_CREAT), through the descriptor checked: the same file or none.
  Opened Open(int flags) const;
  // A new file made at the name (when there is none), never through a
  // link: open(2)'s flags, and the mode a new file takes.
  Opened Create(int flags, int mode) const;

 private:
  void Fail(Refusal why);  // with errno
};

// Opens an existing regular file with open(2)'s flags, never blocking on what
// is not a regular file and never opening a device or a pipe at all.
Opened OpenRegular(const std::string& path, int flags);

// The file at path emptied, or made, to be written from its start: never
// through a link, never a device or a pipe.
Opened Rewrite(const std::string& path);

// A sentence that says why, in the program's language.
std::string Describe(const Opened& opened);

}  // namespace files
