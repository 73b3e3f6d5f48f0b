// One register shared by several workstations, and the faults of the disk:
// no row is ever lost, and a failed write leaves the file as it was or with
// exactly one more whole, counted row.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "LittleEndian.h"
#include "RegisterFixture.h"

namespace {

// Runs body in a child process, as another workstation would; its exit code.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Serial number -> the rest of its row, as the independent reader reads a
// table; a serial number found twice maps to "TWICE".
std::map<std::string, std::string> ReadRows(const std::string& table) {
  std::istringstream dump(RunReader(kDumpScript, table));
  std::string line;
  std::getline(dump, line);  // the structure
  std::map<std::string, std::string> rows;
  while (std::getline(dump, line)) {
    if (line.rfind("L|", 0) != 0) continue;
    const std::string serial = line.substr(2, line.find('|', 2) - 2);
    const std::string rest = line.substr(2 + serial.size());
    auto [at, added] = rows.emplace(serial, rest);
    if (!added) at->second = "TWICE";
  }
  return rows;
}

// The header's record count, and whether the file holds exactly that many
// whole records after the header.
struct Counted {
  std::uint32_t records;
  bool whole;
};
Counted CountOf(const std::string& bytes) {
  const std::uint32_t records = ReadLittleEndian(bytes, 4, 4);
  const std::uint32_t header = ReadLittleEndian(bytes, 8, 2),
                      length = ReadLittleEndian(bytes, 10, 2);
  return {records, bytes.size() >= header + records * length};
}

// After a failed store: the file as it was, or one more whole counted row
// and everything before it unchanged.
void ExpectIntactAfterFailure(const std::string& before, const std::string& after) {
  if (after == before) return;
  const Counted was = CountOf(before), now = CountOf(after);
  EXPECT_EQ(now.records, was.records + 1);
  EXPECT_TRUE(now.whole);
  EXPECT_EQ(after.substr(8, 24), before.substr(8, 24)) << "the header's layout";
  const std::size_t rowsEnd = before.size() - 1;  // before the end-of-file byte
  EXPECT_EQ(after.substr(32, rowsEnd - 32), before.substr(32, rowsEnd - 32));
}

using RegisterSharing = Register;

TEST_F(RegisterSharing, AStoreNeverWritesOverARowAnotherWorkstationAdded) {
  const std::string path = dir / "cars";
  OpenIn(path);  // workstation A
  reg::Register other(path);
  other.Open();

  tables.Store(Row("00345", 10));
  other.Store(Row("00777", 20));
  tables.Store(Row("00777", 30));  // A rewrites B's row

  for (const std::string& table : {dir / "cars.dbf", dir / "cars-srv.DBF"}) {
    SCOPED_TRACE(table);
    const auto rows = ReadRows(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows.at("00345"), "TWICE");
    EXPECT_NE(rows.at("00777"), "TWICE");
  }
  EXPECT_EQ(ReadRows(dir / "cars.dbf").at("00777").substr(0, 17), "|1234|abc|30|120|");
  EXPECT_EQ(Serials(main), (std::vector<std::string>{"00345", "00777"}));
}

TEST_F(RegisterSharing, WorkstationsStoringAtOnceAreNeverRefusedNorLoseARow) {
  // In memory: what is tried is how the lock is shared, not how long the
  // disk's journal takes on a loaded machine (seconds, at times).
  const TempDir memory(std::filesystem::exists("/dev/shm") ? "/dev/shm" : dir.Folder());
  const std::string path = memory / "shared";
  OpenIn(path);
  main.Close();
  shortTable.Close();

  // Twelve workstations, 120 serial numbers of their own each, and four
  // serial numbers that all of them store now and then. A refused store
  // ends its workstation with a failure.
  constexpr int kProcesses = 12, kOwn = 120, kShared = kOwn / 30;
  // And another program that holds the register's header lock 2 ms at a
  // time and lets it go for a moment only: a waiter that polls misses it.
  const pid_t greedy = fork();
  if (greedy == 0) {
    const int fd = open((memory / "shared.dbf").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    lock.l_start = 1'000'000'000;
    lock.l_len = 1;
    for (;;) {
      lock.l_type = F_WRLCK;
      fcntl(fd, F_SETLKW, &lock);
      usleep(2000);
      lock.l_type = F_UNLCK;
      fcntl(fd, F_SETLK, &lock);
      usleep(20);
    }
  }
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      try {
        reg::Register child(path);
        child.Open();
        for (int i = 0; i < kOwn; ++i) {
          char serial[8];
          std::snprintf(serial, sizeof serial, "%02d%03d", p, i);
          TrackerRow row = Row(serial, p);
          row["PASSWORD"] = "p" + std::to_string(p);
          child.Store(row);
          if (i % 30 == p % 30) {
            std::snprintf(serial, sizeof serial, "S%04d", (i / 30) % kShared);
            row["SERNUM"] = serial;
            child.Store(row);
          }
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "workstation %d: %s\n", p, error.what());
        _exit(2);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  int refused = 0;
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++refused;
  }
  kill(greedy, SIGKILL);
  waitpid(greedy, nullptr, 0);
  EXPECT_EQ(refused, 0);

  const auto mainRows = ReadRows(memory / "shared.dbf");
  const auto shortRows = ReadRows(memory / "shared-srv.DBF");
  ASSERT_EQ(mainRows.size(), std::size_t{kProcesses * kOwn + kShared});
  ASSERT_EQ(shortRows.size(), mainRows.size());
  for (const auto& [serial, rest] : mainRows) {
    SCOPED_TRACE(serial);
    ASSERT_NE(rest, "TWICE");
    // PIN, password, period: the password of the store that came last, in
    // both tables; the workstation's own rows carry its own values.
    const std::string password = rest.substr(6, rest.find('|', 6) - 6);
    EXPECT_EQ(shortRows.at(serial), "|" + password);
    if (serial[0] != 'S') {
      const int p = std::stoi(serial.substr(0, 2));
      EXPECT_EQ(password, "p" + std::to_string(p));
      EXPECT_EQ(rest.substr(6 + password.size(), 2 + std::to_string(p).size()),
                "|" + std::to_string(p) + "|");
    }
  }
}

TEST_F(RegisterSharing, WorkstationsCreatingOneRegisterAtOnceAllOpenIt) {
  constexpr int kRounds = 40, kWorkstations = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir / ("new" + std::to_string(round));
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWorkstations; ++w) {
      const pid_t child = fork();
      if (child == 0) {
        close(start[1]);
        char byte;
        if (read(start[0], &byte, 1) != 0) _exit(1);  // all go when the pipe closes
        reg::Register r;
        DbfTable& m = r.Main();
        DbfTable& s = r.Short();
        r.SetPath(path);
        try {
          r.Open();
        } catch (const std::exception& error) {
          std::fprintf(stderr, "%s\n", error.what());
          _exit(2);
        }
        _exit(m.Active() && s.Active() ? 0 : 3);
      }
      children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
  // Two whole tables a register, and nothing else left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Folder()))
    ++files;
  EXPECT_EQ(files, 2 * kRounds);
  EXPECT_EQ(RunReader(kDumpScript, dir / "new39.dbf").substr(0, 15), "SERNUM C(5);PIN");
}

TEST_F(RegisterSharing, AStoreGoesIntoTheFileNowAtThePathAndLocksIt) {
  const std::string path = dir / "cars";
  OpenIn(path);
  tables.Store(Row("00001"));
  for (const char* table : {"cars.dbf", "cars-srv.DBF"})
    std::filesystem::copy_file(dir / table, dir / (std::string("backup-") + table));
  tables.Store(Row("00002"));

  // The backup restored with mv, as rsync and many editors also put a new
  // file in an old one's place.
  for (const char* table : {"cars.dbf", "cars-srv.DBF"})
    std::filesystem::rename(dir / (std::string("backup-") + table), dir / table);
  main.Lock();
  const int code = InChild([&] {
    DbfTable other;
    other.SetTableName("cars.dbf");
    other.SetDirectory(dir.Folder());
    other.SetLockWait(std::chrono::milliseconds(200));
    other.Open();
    other.Lock();
    return 0;
  });
  EXPECT_EQ(code, 2) << "the lock is on the file at the path";
  main.Unlock();
  tables.Store(Row("00003"));
  for (const char* table : {"cars.dbf", "cars-srv.DBF"}) {
    SCOPED_TRACE(table);
    const auto rows = ReadRows(dir / table);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.count("00001") + rows.count("00003"), 2u);
  }
  EXPECT_EQ(Serials(main), (std::vector<std::string>{"00001", "00003"}));

  // No file at the path: reported, and nothing written or made.
  const std::string shortBefore = ReadFile(dir / "cars-srv.DBF");
  std::filesystem::remove(dir / "cars.dbf");
  const std::string error = StoreError(tables, Row("00004"));
  EXPECT_NE(error.find("cars.dbf\" удалён или перемещён"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "cars.dbf"));
  EXPECT_EQ(ReadFile(dir / "cars-srv.DBF"), shortBefore);
}

TEST_F(RegisterSharing, ARegisterInUseEndsTheStoreWithNothingWritten) {
  const std::string path = dir / "busy";
  OpenIn(path);
  tables.Store(Row("00001"));
  const std::string mainBefore = ReadFile(dir / "busy.dbf");
  const std::string shortBefore = ReadFile(dir / "busy-srv.DBF");

  for (const char* locked : {"busy-srv.DBF", "busy.dbf"}) {
    SCOPED_TRACE(locked);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      close(release[1]);
      DbfTable table;
      table.SetTableName(locked);
      table.SetDirectory(dir.Folder());
      table.Open();
      table.Lock();
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      if (read(release[0], &byte, 1) < 0) _exit(1);  // until the test closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    main.SetLockWait(std::chrono::milliseconds(200));
    shortTable.SetLockWait(std::chrono::milliseconds(200));
    const std::string error = StoreError(tables, Row("00002"));
    EXPECT_NE(error.find(std::string(locked) + "\" используется"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir / "busy.dbf"), mainBefore);
    EXPECT_EQ(ReadFile(dir / "busy-srv.DBF"), shortBefore);

    close(release[1]);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
  }
  tables.Store(Row("00002"));
  EXPECT_EQ(Serials(shortTable), (std::vector<std::string>{"00001", "00002"}));
}

TEST_F(RegisterSharing, AFileSizeLimitLeavesTheRegisterIntact) {
  const std::string path = dir / "limited";
  OpenIn(path);
  for (const char* serial : {"00001", "00002", "00003"}) tables.Store(Row(serial));
  main.Close();
  shortTable.Close();

  // How far the main table may grow: not at all, into the new row, the row
  // without the byte that ends the file.
  const std::size_t rowLength = 1 + 5 + 4 + 8 + 11 + 11 + 20 + 10 + 10 + 20 + 6 + 11 + 20 + 10;
  for (const std::size_t room : {std::size_t{0}, std::size_t{40}, rowLength - 1}) {
    SCOPED_TRACE(room);
    const std::string before = ReadFile(dir / "limited.dbf");
    const std::string shortBefore = ReadFile(dir / "limited-srv.DBF");
    const int code = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlim_t limit = before.size() + room;
      const rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
      reg::Register r(path);
      r.Open();
      r.Store(Row("00004"));  // appends: too large
      return 4;
    });
    EXPECT_EQ(code, 2) << "the store reports the failure";
    const std::string after = ReadFile(dir / "limited.dbf");
    ExpectIntactAfterFailure(before, after);
    EXPECT_EQ(ReadFile(dir / "limited-srv.DBF"), shortBefore) << "not written after a failure";
    EXPECT_EQ(ReadRows(dir / "limited.dbf").size(), CountOf(after).records);
  }

  // The cause reaches the message, with the file's name.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const rlimit rl{ReadFile(dir / "limited.dbf").size(), saved.rlim_max};
  OpenIn(path);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
  const std::string error = StoreError(tables, Row("00005"));
  EXPECT_NE(error.find("limited.dbf\": File too large"), std::string::npos) << error;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(Serials(main), (std::vector<std::string>{"00001", "00002", "00003"}));
  tables.Store(Row("00005"));
  EXPECT_EQ(ReadRows(dir / "limited.dbf").size(), 4u);
}

// A small filesystem of its own, in a mount namespace of this process.
class FullDisk : public Register {
 protected:
  void SetUp() override {
    disk = dir / "disk";
    std::filesystem::create_directory(disk);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "mounting a small filesystem needs root: " << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    main.Close();
    shortTable.Close();
    if (mounted) umount2(disk.c_str(), MNT_DETACH);
  }

  // Fills what is left of the disk.
  void Fill() {
    FILE* filler = std::fopen((disk + "/filler").c_str(), "ab");
    const std::string block(512, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }

  std::string disk;
  bool mounted = false;
};

TEST_F(FullDisk, AFailedStoreKeepsEveryRowAndAFailedCreateLeavesNoFile) {
  OpenIn(disk + "/cars");
  tables.Store(Row("00001"));
  Fill();

  // Stores succeed while the files' last blocks have room; the first that
  // needs a new block fails.
  bool failed = false;
  for (int serial = 2; serial < 200 && !failed; ++serial) {
    const std::string before = ReadFile(disk + "/cars.dbf");
    try {
      tables.Store(Row(std::to_string(10000 + serial)));
      EXPECT_EQ(CountOf(ReadFile(disk + "/cars.dbf")).records, CountOf(before).records + 1);
    } catch (const reg::TableError& error) {
      failed = true;
      EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
          << error.what();
      EXPECT_NE(std::string(error.what()).find("cars"), std::string::npos) << error.what();
      ExpectIntactAfterFailure(before, ReadFile(disk + "/cars.dbf"));
    }
  }
  ASSERT_TRUE(failed);
  const std::size_t rows = ReadRows(disk + "/cars.dbf").size();
  EXPECT_EQ(rows, CountOf(ReadFile(disk + "/cars.dbf")).records);

  reg::Register fresh(disk + "/fresh");
  EXPECT_THROW(fresh.Open(), reg::TableError);
  EXPECT_FALSE(std::filesystem::exists(disk + "/fresh.dbf"));
  EXPECT_FALSE(std::filesystem::exists(disk + "/fresh-srv.DBF"));

  // With room again, the same register is created, and stores go on.
  std::filesystem::remove(disk + "/filler");
  fresh.Open();
  fresh.Store(Row("00001"));
  tables.Store(Row("00099"));
  EXPECT_EQ(ReadRows(disk + "/cars.dbf").size(), rows + 1);
  EXPECT_EQ(ReadRows(disk + "/fresh-srv.DBF").size(), 1u);
}

TEST_F(FullDisk, AStoreTheShortTableHasNoRoomForLeavesBothTablesAsTheyWere) {
  OpenIn(disk + "/cars");
  const std::string mainFile = disk + "/cars.dbf", shortFile = disk + "/cars-srv.DBF";
  // Whether adding a row makes the file take one more page of the disk.
  const auto needsPage = [](const std::string& file) {
    const std::string bytes = ReadFile(file);
    const std::size_t page = 4096, size = bytes.size(),
                      grown = size + ReadLittleEndian(bytes, 10, 2);
    return (grown + page - 1) / page > (size + page - 1) / page;
  };
  int serial = 10000;
  while (!(needsPage(shortFile) && !needsPage(mainFile))) {
    ASSERT_LT(serial, 10600) << "the tables never reached the state looked for";
    tables.Store(Row(std::to_string(serial++)));
  }
  Fill();
  for (const TrackerRow& row : {Row(std::to_string(serial)), Row("10001", 99)}) {  // new, existing
    SCOPED_TRACE(row["SERNUM"]);
    const std::string mainBefore = ReadFile(mainFile), shortBefore = ReadFile(shortFile);
    const std::string error = StoreError(tables, row);
    if (row["SERNUM"] == "10001") {
      // A row rewritten in place needs no room: both tables take it.
      EXPECT_EQ(error, "");
      EXPECT_NE(ReadFile(mainFile), mainBefore);
      continue;
    }
    EXPECT_NE(error.find("cars-srv.DBF"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_NE(error.find("В реестр ничего не записано"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(mainFile), mainBefore) << "the main table's new row is taken back";
    EXPECT_EQ(ReadFile(shortFile), shortBefore);
    EXPECT_EQ(main.RowCount(), static_cast<int>(CountOf(mainBefore).records));
  }
}

TEST_F(RegisterSharing, CreatingARegisterTouchesNoOtherFile) {
  const std::vector<std::string> neighbours = {"cars.cpg", "cars-srv.cpg", "my.cpg", "my.cars.cpg",
                                               "my.cars-srv.cpg"};
  for (const std::string& name : neighbours) WriteFile(dir / name, "1251 " + name);
  for (const char* path : {"cars", "my.cars.old"}) {
    reg::Register r(dir / path);
    r.Open();
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Folder()))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"cars-srv.DBF", "cars-srv.cpg", "cars.cpg", "cars.dbf",
                                             "my.cars-srv", "my.cars-srv.cpg", "my.cars.cpg",
                                             "my.cars.old", "my.cpg"}));
  for (const std::string& name : neighbours) EXPECT_EQ(ReadFile(dir / name), "1251 " + name);
}

}  // namespace
