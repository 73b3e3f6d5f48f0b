#pragma once
// Whether the locks a register's tables take reach every other writer. On
// some mounts a lock is granted by this machine's kernel alone: a second
// workstation, or a program writing the files underneath, is never kept
// out, and two stores at once lose rows. Such a mount is named before its
// locks are trusted.

#include <optional>
#include <string>
#include <string_view>

namespace reg {

// A line of /proc/self/mountinfo, its escapes undone.
struct Mount {
  unsigned major = 0, minor = 0;
  std::string mountPoint, fsType, source;
  std::string options;  // the mount's and the file system's, joined by ","
};
std::optional<Mount> ParseMountInfo(std::string_view line);

struct LockReach {
  bool judged = false;     // the mount was found
  bool localOnly = false;  // locks never leave this machine
  Mount mount;
  std::string reason;  // why other workstations are not kept out (when localOnly)
  std::string advice;  // what to do instead
};

// Judges one mount; path is the register's, for advice that names its share.
LockReach JudgeMount(const Mount& mount, std::string_view path = {});

// The mount that holds path (a file, or the folder it would be created in)
// in mountinfo (the text of /proc/self/mountinfo), judged.
LockReach JudgeLockReach(const std::string& path, std::string_view mountinfo);
// The same, for this process's mounts.
LockReach JudgeLockReach(const std::string& path);

// A sentence for the installer: the folder, the mount, why, and what to do.
std::string Describe(const LockReach& reach, const std::string& folder);

}  // namespace reg
