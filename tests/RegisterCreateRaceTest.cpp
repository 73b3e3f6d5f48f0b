// Creating a register in a folder that another user may write to: whatever
// that user puts in the way of the new tables, no file but the register's
// own is written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "DbfCreate.h"
#include "OtherUser.h"
#include "RegisterFixture.h"

namespace {

// How the register's tables are made: as a register is opened (without a
// name until whole, on this file system), or in a private folder beside
// them, as on file systems that cannot make a file without a name.
void CreateRegister(const std::string& path, reg::Creation how) {
  if (how == reg::Creation::Unnamed) {
    reg::Register(path).Open();
    return;
  }
  const reg::RegisterNames names = reg::NamesFor(path);
  reg::CreateTable(names.directory + names.mainName, reg::MainTableFields(), how);
  reg::CreateTable(names.directory + names.shortName + ".DBF", reg::ShortTableFields(), how);
}

TEST(RegisterCreation, ALinkPlantedUnderTheNewTableIsNeverWrittenThrough) {
  // The same user could take our own files away, which is no attack.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user (CI runs as root)";
  for (const reg::Creation how : {reg::Creation::Unnamed, reg::Creation::Named}) {
    SCOPED_TRACE(how == reg::Creation::Unnamed ? "unnamed" : "named");
    TempDir shared, private_;
    std::filesystem::permissions(shared.Folder(), std::filesystem::perms::all);
    const std::string victim = private_ / "precious";
    const std::string precious = "what only the owner may change\n";
    WriteFile(victim, precious);
    ::chmod(victim.c_str(), 0644);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) SwapInLinks(shared.Folder(), victim, ready[1], true);
    ::close(ready[1]);  // a child that ends first gives an end of file, not a wait
    char set = 0;
    ASSERT_EQ(::read(ready[0], &set, 1), 1) << "the other user's watch was not set";
    ::close(ready[0]);

    int created = 0;
    for (int round = 0; round < 100; ++round) {
      try {
        CreateRegister(shared / ("fleet" + std::to_string(round)), how);
        ++created;
      } catch (const reg::TableError&) {
        // A creation the other user spoilt may fail; it must only fail safely.
      }
    }
    ::kill(watcher, SIGKILL);
    int status = 0;
    ::waitpid(watcher, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the watcher ended by itself: " << WEXITSTATUS(status);

    EXPECT_EQ(ReadFile(victim), precious);
    EXPECT_EQ(created, 100);
    // Every table made is a whole, empty dBase table of its own, and no
    // file of ours is left beside them (the other user's late links may be).
    int tables = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shared.Folder())) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.') {
        EXPECT_TRUE(entry.is_symlink()) << name;
        continue;
      }
      ASSERT_FALSE(entry.is_symlink()) << name;
      reg::DbfTable table;
      table.SetDirectory(shared.Folder());
      table.SetTableName(name);
      ASSERT_NO_THROW(table.Open()) << name;
      EXPECT_EQ(table.RowCount(), 0) << name;
      ++tables;
    }
    EXPECT_EQ(tables, 2 * created);
  }
}

}  // namespace
