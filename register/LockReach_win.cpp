#include "LockReach.h"

namespace reg {

// A local disk, a mapped network drive and a UNC path all carry byte-range
// locks on Windows: NTFS and FAT keep them, and SMB passes them to the
// server, which holds them for every client (Samba as a POSIX lock that
// Linux workstations on the share meet too). No mount hides them as a
// file system in user space does on Linux, so every folder is judged as
// reaching other workstations.
LockReach JudgeLockReach(const std::string&) {
  LockReach reach;
  reach.judged = true;
  return reach;
}

}  // namespace reg
