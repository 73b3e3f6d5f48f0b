// A store killed at any of its writes: the register opened afterwards has
// both tables agreeing on every serial number, headers that count their
// rows, and every other row as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <set>

#include "LittleEndian.h"
#include "RegisterFixture.h"

namespace {

// The calls that change a file or what is kept beside it.
bool Writes(long call) {
  static const std::set<long> writes = {
      SYS_write,     SYS_pwrite64,  SYS_writev,    SYS_pwritev,      SYS_fsync,
      SYS_fdatasync, SYS_ftruncate, SYS_fsetxattr, SYS_fremovexattr, SYS_unlink,
      SYS_unlinkat,  SYS_linkat,    SYS_renameat2, SYS_renameat,     SYS_rename};
  return writes.count(call) != 0;
}

// Stores row in the register at path in a child process, traced, and kills
// it at the entry of its killAt-th writing call (1 the first); 0 lets it
// finish. Returns how many writing calls it made.
int StoreKilledAt(const std::string& path, const TrackerRow& row, int killAt) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    try {
      reg::Register tables(path);
      tables.Open();
      tables.Store(row);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);  // no exit handlers: nothing but the store writes
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSTOPPED(status)) << "the store could not be traced";
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int writes = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    if (::waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    __ptrace_syscall_info info{};
    ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !Writes(static_cast<long>(info.entry.nr))) continue;
    if (++writes == killAt) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
  }
  if (killAt == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return writes;
}

std::map<std::string, std::string> Passwords(DbfTable& table) {
  std::map<std::string, std::string> passwords;
  for (table.First(); !table.Eof(); table.Next()) {
    EXPECT_TRUE(passwords.emplace(table.FieldText("SERNUM"), table.FieldText("PASSWORD")).second)
        << "a serial number twice in " << table.FilePath();
  }
  return passwords;
}

TEST(RegisterKill, AStoreKilledAtAnyWriteLeavesBothTablesAgreeing) {
  struct Case {
    const char* what;
    TrackerRow row;
  };
  TrackerRow changed = Row("00002");
  changed["PASSWORD"] = "new";
  const Case cases[] = {{"a new password", changed}, {"a new tracker", Row("00009")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "fleet";
    {
      reg::Register tables(path);
      tables.Open();
      for (const char* serial : {"00001", "00002", "00003"}) tables.Store(Row(serial));
    }
    const std::string mainPath = dir / "fleet.dbf", shortPath = dir / "fleet-srv.DBF";
    const std::string mainBefore = ReadFile(mainPath), shortBefore = ReadFile(shortPath);
    const int writes = StoreKilledAt(path, c.row, 0);
    ASSERT_GT(writes, 4);

    for (int killAt = 1; killAt <= writes; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt) + " of " + std::to_string(writes));
      WriteFile(mainPath, mainBefore);
      WriteFile(shortPath, shortBefore);
      ::removexattr(shortPath.c_str(), "user.vad-orador.intent");
      StoreKilledAt(path, c.row, killAt);

      reg::Register tables(path);
      ASSERT_NO_THROW(tables.Open());
      const auto main = Passwords(tables.Main()), shortTable = Passwords(tables.Short());
      EXPECT_EQ(main, shortTable);
      for (const char* serial : {"00001", "00003"}) EXPECT_EQ(main.at(serial), "abc") << serial;
      EXPECT_TRUE(main.at("00002") == "abc" || main.at("00002") == "new");
      // Each header counts the rows there are (no row is deleted here), and
      // each file ends with its end mark right after them: a record
      // appended and never counted is cut off.
      for (const std::string& table : {mainPath, shortPath}) {
        const std::string bytes = ReadFile(table);
        EXPECT_EQ(ReadLittleEndian(bytes, 4, 4), main.size()) << table;
        EXPECT_EQ(bytes.size(),
                  ReadLittleEndian(bytes, 8, 2) + main.size() * ReadLittleEndian(bytes, 10, 2) + 1)
            << table;
        EXPECT_EQ(bytes.back(), '\x1A') << table;
      }
    }
  }
}

}  // namespace
