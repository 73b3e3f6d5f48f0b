// Saving the settings file in a folder another user may write to, while that
// user swaps its name with links as fast as it can: nothing is written
// through a link, nothing of another file is copied out, and no file gains
// a set-ID bit.
//   register_test, as root (as CI runs); the other user is nobody.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "IniFile.h"
#include "TempDir.h"

namespace {

TEST(SettingsRace, ANameSwappedWithLinksDuringSavesLeadsNowhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the other user (CI runs as root)";
  TempDir shared, private_;
  std::filesystem::permissions(shared.Folder(), std::filesystem::perms::all);
  // A file only root may read, and a program of the other user's.
  const std::string secret = private_ / "secret", program = shared / "program";
  WriteFile(secret, "SECRET=what only root may read\n");
  ::chmod(secret.c_str(), 0600);
  WriteFile(program, "#!/bin/sh\n");
  ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
  ::chmod(program.c_str(), 04755);
  const std::string settings = shared / "vad-orador.ini";
  WriteFile(settings, "[SERVER]\nIP=203.0.113.5\n");

  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    // A fresh link each time: a save that replaces the name takes the
    // link away with it.
    const std::string planted = shared / "planted";
    for (unsigned round = 0;; ++round) {
      ::unlink(planted.c_str());
      if (::symlink((round % 2 == 0 ? secret : program).c_str(), planted.c_str()) != 0) ::_exit(4);
      ::renameat2(AT_FDCWD, settings.c_str(), AT_FDCWD, planted.c_str(), RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, settings.c_str(), AT_FDCWD, planted.c_str(), RENAME_EXCHANGE);
    }
  }

  int saved = 0;
  for (int round = 0; round < 1000; ++round) {
    try {
      settings::IniFile ini(settings);
      ini.WriteString("SERVER", "Port", std::to_string(round));
      ini.Save();
      ++saved;
    } catch (const settings::SettingsError&) {
      // Refusing a link of the other user's is right; only what is written counts.
    }
  }
  ::kill(other, SIGKILL);
  int status = 0;
  ::waitpid(other, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the other user ended by itself: " << WEXITSTATUS(status);
  EXPECT_GT(saved, 0);

  EXPECT_EQ(ReadFile(secret), "SECRET=what only root may read\n");
  // The link to the other user's own program may be followed (its owner's
  // link to its owner's file), but what is made there has no set-ID bit.
  for (const auto& entry : std::filesystem::directory_iterator(shared.Folder())) {
    struct stat status {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
    if (S_ISLNK(status.st_mode)) continue;
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(ReadFile(entry.path()).find("SECRET"), std::string::npos) << name;
    if (status.st_uid == 0 || ReadFile(entry.path()).find("[SERVER]") != std::string::npos) {
      EXPECT_EQ(status.st_mode & 07000, 0u) << name;
    }
  }
}

}  // namespace
