#pragma once
// Another user, played by a child process as nobody, racing the program in
// a folder both may write.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Runs in a child: every new name in folder, file or folder, is swapped at
// once for a link to target (with hiddenFilesOnly, only hidden files); its
// own links are left. Says on ready, a pipe, when the watch is set.
[[noreturn]] inline void SwapInLinks(const std::string& folder, const std::string& target,
                                     int ready, bool hiddenFilesOnly) {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
  const int watch = ::inotify_init1(0);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) ::_exit(4);
  if (::write(ready, "w", 1) != 1) ::_exit(5);
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t length = ::read(watch, events, sizeof events);
    if (length <= 0) ::_exit(6);
    for (char* at = events; at < events + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->len == 0 || (hiddenFilesOnly && event->name[0] != '.')) continue;
      const std::string name = (std::filesystem::path(folder) / event->name).string();
      struct stat status {};
      if (::lstat(name.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
      if (::unlink(name.c_str()) != 0 && !hiddenFilesOnly) ::rmdir(name.c_str());
      if (::symlink(target.c_str(), name.c_str()) != 0) continue;  // another name next time
    }
  }
}
