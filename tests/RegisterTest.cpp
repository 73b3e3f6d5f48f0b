// The register files: what we write must be what any dBase reader reads,
// whatever happens to the process, and a file that is not ours to change
// stays untouched.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

#include "LittleEndian.h"
#include "ProcessMemory.h"
#include "RegisterFind.h"
#include "RegisterFixture.h"

namespace {

TEST(RegisterNames, FromThePathTyped) {
  struct Case {
    const char* path;
    const char* directory;
    const char* main;
    const char* shortName;
  };
  const Case cases[] = {
      {"/reg/cars.dbf", "/reg/", "cars.dbf", "cars-srv"},
      {"/reg/cars", "/reg/", "cars.dbf", "cars-srv"},
      {"/reg/cars.old", "/reg/", "cars.old", "cars-srv"},
      {"/reg/my.cars.dbf", "/reg/", "my.cars.dbf", "my.cars-srv"},
      {"GPRS", "", "GPRS.dbf", "GPRS-srv"},
      {"", "", ".dbf", "-srv"},
      {"/reg/", "/reg/", ".dbf", "-srv"},
      {"/my.reg/cars", "/my.reg/", "cars.dbf", "cars-srv"},
  };
  for (const Case& c : cases) {
    const reg::RegisterNames names = reg::NamesFor(c.path);
    EXPECT_EQ(names.directory, c.directory) << c.path;
    EXPECT_EQ(names.mainName, c.main) << c.path;
    EXPECT_EQ(names.shortName, c.shortName) << c.path;
  }
}

TEST(RegisterNames, RecentEntriesMatchAsciiLettersWithoutCase) {
  const std::vector<std::string> entries = {
      "/Reg/cars.dbf", "/reg/\xD0\x90\xD0\xB2\xD1\x82\xD0\xBE", "/Reg/cars.dbf"};
  EXPECT_EQ(reg::FindRecent(entries, "/Reg/cars.dbf"), 0);
  EXPECT_EQ(reg::FindRecent(entries, "/REG/CARS.DBF"), 0);
  EXPECT_EQ(reg::FindRecent(entries, "/reg/\xD0\x90\xD0\xB2\xD1\x82\xD0\xBE"), 1);
  EXPECT_EQ(reg::FindRecent(entries, "/reg/\xD0\xB0\xD0\xB2\xD1\x82\xD0\xBE"), -1);  // "авто"
  EXPECT_EQ(reg::FindRecent(entries, "/Reg/cars.dbf "), -1);
  EXPECT_EQ(reg::FindRecent({}, ""), -1);
  EXPECT_EQ(reg::FindRecent({""}, ""), 0);
}

TEST_F(Register, CreatedFilesAreReadByAnIndependentReader) {
  OpenIn(dir / "cars");
  tables.Store(Row("00042"));
  TrackerRow second = Row("00043", -5);
  second["APN"] = std::string(25, 'a');  // longer than its field
  tables.Store(second);
  tables.Store(Row("00044"));
  main.GoToRow(1);
  main.Delete();

  const std::string bytes = ReadFile(dir / "cars.dbf");
  EXPECT_EQ(bytes[0], '\x03');
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0xC9);
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  EXPECT_EQ(bytes[1],
            today.tm_year % 100 == bytes[1] ? bytes[1] : static_cast<char>(today.tm_year));
  EXPECT_EQ(bytes[2], today.tm_mon + 1);
  EXPECT_EQ(bytes[3], today.tm_mday);

  EXPECT_EQ(RunReader(kDumpScript, dir / "cars.dbf"),
            "SERNUM C(5);PIN C(4);PASSWORD C(8);PERIOD N(11,0);PERIODSEND N(11,0);APN C(20);"
            "APNUSER C(10);APNPWD C(10);IP C(20);PORT C(6);MAXPACKET N(11,0);TELNUM C(20);"
            "USSD C(10) cp1251\n"
            "L|00042|1234|abc|30|120|интернет|pqv|pqv|203.0.113.5|2225|0|+79001234567|*100#\n"
            "D|00043|1234|abc|-5|120|aaaaaaaaaaaaaaaaaaaa|pqv|pqv|203.0.113.5|2225|0|+79001234567|"
            "*100#\n"
            "L|00044|1234|abc|30|120|интернет|pqv|pqv|203.0.113.5|2225|0|+79001234567|*100#\n");
  EXPECT_EQ(RunReader(kDumpScript, dir / "cars-srv.DBF"),
            "SERNUM C(5);PASSWORD C(8) cp1251\nL|00042|abc\nL|00043|abc\nL|00044|abc\n");
  EXPECT_EQ(Serials(main), (std::vector<std::string>{"00042", "00044"}));
}

TEST_F(Register, ReadsFilesTheIndependentReaderMade) {
  RunReader(R"(
t = dbf.Table(sys.argv[1], 'SERNUM C(5); PASSWORD C(8); PERIOD N(11,0)', codepage='cp1251', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('00042', 'пароль', 30))
t.append(('00043', 'x', -7))
t.append(('00044', 'y', 1))
dbf.delete(t[1])
t.close()
)",
            dir / "made.dbf");
  main.SetTableName("made.dbf");
  main.SetDirectory(dir.Folder());
  main.Open();
  ASSERT_EQ(main.RowCount(), 2);
  main.First();
  EXPECT_EQ(main.FieldText("password"), "\xEF\xE0\xF0\xEE\xEB\xFC");  // "пароль"
  EXPECT_EQ(main.FieldText("PERIOD"), "30");
  main.Next();
  EXPECT_EQ(main.FieldText("SERNUM"), "00044");
}

TEST_F(Register, StoresRewriteTheFirstRowOfASerialOrAddOne) {
  OpenIn(dir / "cars.dbf");
  tables.Store(Row("00042", 10));
  tables.Store(Row("00050", 10));
  tables.Store(Row("00042", 20));
  EXPECT_EQ(Serials(main), (std::vector<std::string>{"00042", "00050"}));
  EXPECT_EQ(Serials(shortTable), (std::vector<std::string>{"00042", "00050"}));
  main.First();
  EXPECT_EQ(main.FieldText("PERIOD"), "20");

  // Two rows for one serial, as other software may leave them: the first is rewritten.
  main.Insert();
  main.SetField("SERNUM", "00042");
  main.SetField("PERIOD", std::int64_t{99});
  main.Post();
  tables.Store(Row("00050", 30));
  EXPECT_EQ(main.Row(), 1) << "the stored row is the current one";
  tables.Store(Row("00042", 40));
  EXPECT_EQ(main.Row(), 0);
  EXPECT_EQ(main.Text(0, "PERIOD"), "40");
  EXPECT_EQ(main.Text(2, "PERIOD"), "99");

  // Stored before any tracker was detected.
  tables.Store(Row("-----", 1));
  tables.Store(Row("-----", 2));
  EXPECT_EQ(Serials(shortTable), (std::vector<std::string>{"00042", "00050", "-----"}));
}

TEST_F(Register, ARegisterWithATableThatCannotBeOpenedStoresNothing) {
  OpenIn(dir / "cars.dbf");
  tables.Store(Row("00042"));
  tables.Close();
  // The short table's file made unopenable (another program left a pipe in
  // its place): the main table opens, the register does not.
  std::filesystem::rename(dir / "cars-srv.DBF", dir / "kept");
  ASSERT_EQ(mkfifo((dir / "cars-srv.DBF").c_str(), 0666), 0);
  EXPECT_THROW(OpenIn(dir / "cars.dbf"), reg::TableError);
  ASSERT_TRUE(main.Active());
  const std::string mainBefore = ReadFile(dir / "cars.dbf");

  const std::string error = StoreError(tables, Row("00043"));
  EXPECT_NE(error.find("cars-srv"), std::string::npos) << error;
  EXPECT_NE(error.find("ничего не записано"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir / "cars.dbf"), mainBefore);

  // Once the file is back, the next store opens it and writes both.
  std::filesystem::remove(dir / "cars-srv.DBF");
  std::filesystem::rename(dir / "kept", dir / "cars-srv.DBF");
  tables.Store(Row("00043"));
  EXPECT_EQ(Serials(main), (std::vector<std::string>{"00042", "00043"}));
  EXPECT_EQ(Serials(shortTable), (std::vector<std::string>{"00042", "00043"}));
}

// A register is made whole or not at all: no main table beside a short one
// that cannot be used, and none left when the short one cannot be made.
TEST_F(Register, ARegisterIsMadeWithBothTablesOrNeither) {
  struct Case {
    const char* why;
    std::string path;
    std::function<void()> lay;
  };
  // A name the folder takes, whose short table's name ("-srv.DBF") it does not.
  const std::string longName(251, 'r');
  const Case cases[] = {
      {"a pipe in the short table's place", dir / "pipe",
       [&] { ASSERT_EQ(mkfifo((dir / "pipe-srv.DBF").c_str(), 0666), 0); }},
      {"a link to nothing in the short table's place", dir / "dangling",
       [&] { std::filesystem::create_symlink(dir / "nowhere", dir / "dangling-srv.DBF"); }},
      {"a short table's name too long to make", dir / longName, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.lay();
    const auto before = FolderContents(dir.Folder());
    reg::Register tables(c.path);
    try {
      tables.Open();
      ADD_FAILURE() << "opened";
    } catch (const reg::TableError& error) {
      EXPECT_NE(std::string(error.what()).find("Реестр не создан"), std::string::npos)
          << error.what();
    }
    EXPECT_FALSE(tables.Main().Active());
    EXPECT_EQ(FolderContents(dir.Folder()), before) << "a file made, changed or taken away";
  }
}

// A short table that refuses writes: made immutable while the register is
// open (as root), or read-only before it opens (as another user, whom the
// file's mode stops). A new tracker and a changed password alike leave
// both files as they were, and the message says nothing was recorded.
TEST_F(Register, AShortTableThatRefusesWritesLeavesBothTablesAsTheyWere) {
  OpenIn(dir / "cars.dbf");
  tables.Store(Row("00042"));
  const std::string mainPath = dir / "cars.dbf", shortPath = dir / "cars-srv.DBF";
  const std::string mainBefore = ReadFile(mainPath), shortBefore = ReadFile(shortPath);
  // Sets or clears the immutable flag; false where the file system keeps none.
  const auto immutable = [&](bool on) {
    const int fd = open(shortPath.c_str(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return done;
  };
  struct Cleared {
    std::function<bool(bool)> set;
    ~Cleared() { set(false); }  // or the folder cannot be removed
  } cleared{immutable};
  if (getuid() == 0) {
    if (!immutable(true)) GTEST_SKIP() << "this file system keeps no immutable flag";
  } else {
    tables.Close();
    ASSERT_EQ(chmod(shortPath.c_str(), 0444), 0);
    EXPECT_THROW(OpenIn(dir / "cars.dbf"), reg::TableError);
  }

  reg::TrackerRow changed = Row("00042");
  changed["PASSWORD"] = "new";
  for (const reg::TrackerRow& row : {Row("00043"), changed}) {
    SCOPED_TRACE(row["SERNUM"] + " " + row["PASSWORD"]);
    const std::string error = StoreError(tables, row);
    EXPECT_NE(error.find("cars-srv"), std::string::npos) << error;
    EXPECT_NE(error.find("ничего не записано"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(mainPath), mainBefore);
    EXPECT_EQ(ReadFile(shortPath), shortBefore);
  }
}

// A view reads only what our writes noted, unless another program wrote
// between them: then it reads every record, and learns of the row that
// program deleted.
TEST_F(Register, AViewReadsWhatAnotherProgramWroteBetweenTwoStores) {
  OpenIn(dir / "reg");
  for (const char* serial : {"00001", "00002", "00003"}) tables.Store(Row(serial));
  DbfTable view;
  view.SetTableName("reg.dbf");
  view.SetDirectory(dir.Folder());
  view.Open();
  std::vector<DbfTable::RowChanges> told;
  view.SetObserver([&] { told.push_back(view.Changes()); });

  tables.Store(Row("00004"));
  view.Refresh();
  ASSERT_EQ(view.RowCount(), 4);
  EXPECT_TRUE(told.back().known) << "our own write was read in whole";

  RunReader(
      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE)\n"
      "for r in t:\n"
      "    if r.sernum.strip() == '00002': dbf.delete(r)\n"
      "t.close()\n",
      dir / "reg.dbf", true);
  tables.Store(Row("00005"));
  view.Refresh();
  EXPECT_FALSE(told.back().known);
  EXPECT_EQ(view.RowCount(), 4) << "the row the other program deleted is still shown";
  EXPECT_EQ(Serials(view), (std::vector<std::string>{"00001", "00003", "00004", "00005"}));

  // And from then on only what is noted again.
  tables.Store(Row("00006"));
  view.Refresh();
  EXPECT_TRUE(told.back().known);
  EXPECT_EQ(view.RowCount(), 5);
}

TEST_F(Register, AFileReplacedByAnotherProgramIsCheckedAsAtTheFirstOpen) {
  OpenIn(dir / "cars.dbf");
  tables.Store(Row("00042"));
  // A restore from another program: SERNUM as a number, in both tables.
  for (const char* name : {"numbers.dbf", "numbers-srv.DBF"}) {
    RunReader(
        "t = dbf.Table(sys.argv[1], 'SERNUM N(11,0); PASSWORD C(8)', dbf_type='db3')\n"
        "t.open(dbf.READ_WRITE); t.append((42, 'x')); t.close()\n",
        dir / name);
  }
  for (const char* table : {"cars.dbf", "cars-srv.DBF"}) {
    SCOPED_TRACE(table);
    const std::string replaced =
        table == std::string("cars.dbf") ? "numbers.dbf" : "numbers-srv.DBF";
    const std::string kept =
        ReadFile(dir / (table == std::string("cars.dbf") ? "cars-srv.DBF" : "cars.dbf"));
    std::filesystem::copy_file(dir / replaced, dir / "incoming");
    std::filesystem::rename(dir / "incoming", dir / table);
    const std::string error = StoreError(tables, Row("00043"));
    EXPECT_NE(error.find("SERNUM имеет тип N(11,0) вместо C(5)"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir / table), ReadFile(dir / replaced));
    EXPECT_EQ(ReadFile(dir / (table == std::string("cars.dbf") ? "cars-srv.DBF" : "cars.dbf")),
              kept);
    tables.Close();
    std::filesystem::remove(dir / table);
    tables.Open();  // made again, empty
  }
}

TEST_F(Register, ANameCarriedByFilesInDifferentCaseIsRefused) {
  {
    reg::Register made(dir / "reg.dbf");
    made.Open();
  }
  std::filesystem::copy_file(dir / "reg.dbf", dir / "REG.DBF");
  for (const char* asked : {"Reg", "reg", "REG.DBF"}) {
    SCOPED_TRACE(asked);
    tables.SetPath(dir / asked);
    try {
      tables.Open();
      ADD_FAILURE() << "opened";
    } catch (const reg::TableError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("reg.dbf"), std::string::npos) << message;
      EXPECT_NE(message.find("REG.DBF"), std::string::npos) << message;
    }
    EXPECT_FALSE(main.Active());
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Folder()))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"REG.DBF", "reg-srv.DBF", "reg.dbf"}));
}

TEST_F(Register, ALinkIsFollowedOnlyToItsOwnersFileOrByItsOwner) {
  if (getuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  const uid_t nobody = 65534, someone = 1000;
  reg::Register made(dir / "private");
  made.Open();
  made.Close();
  const std::string privateBytes = ReadFile(dir / "private.dbf");
  ASSERT_EQ(chown((dir / "private.dbf").c_str(), someone, someone), 0);
  ASSERT_EQ(chmod(dir.Folder().c_str(), 0777), 0);
  struct Case {
    const char* name;
    uid_t linkOwner, targetOwner;
    bool followed;
  };
  const Case cases[] = {
      {"planted", nobody, someone, false},  // another user's link to a third user's file
      {"theirs", someone, someone, true},   // the file's owner links to it
      {"mine", 0, someone, true},           // the user running the program made the link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = dir / (std::string(c.name) + ".dbf");
    ASSERT_EQ(symlink((dir / "private.dbf").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    reg::Register r(dir / c.name);
    if (c.followed) {
      r.Open();
      EXPECT_TRUE(r.Main().Active());
      r.Close();
    } else {
      try {
        r.Open();
        ADD_FAILURE() << "followed";
      } catch (const reg::TableError& error) {
        EXPECT_NE(std::string(error.what()).find("символическая ссылка другого пользователя"),
                  std::string::npos)
            << error.what();
      }
      EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.name) + "-srv.DBF")));
    }
    EXPECT_EQ(ReadFile(dir / "private.dbf"), privateBytes);
  }
}

TEST_F(Register, ARegisterWithoutPhoneAndUssdFieldsIsStillWritten) {
  // A register made without some of today's fields stores a tracker in it.
  const auto storeWithout = [this](const std::string& name, std::vector<std::string> missing) {
    std::vector<reg::FieldDef> fields = reg::MainTableFields();
    std::erase_if(fields, [&](const reg::FieldDef& field) {
      return std::find(missing.begin(), missing.end(), field.name) != missing.end();
    });
    tables.SetPath(dir / name);
    main.Create(fields);
    tables.Open();
    tables.Store(Row("00042"));
    EXPECT_EQ(main.Text(0, "SERNUM"), "00042");
  };
  storeWithout("old.dbf", {"TELNUM", "USSD"});
  EXPECT_EQ(main.Text(0, "MAXPACKET"), "0");
  EXPECT_EQ(main.FieldCount(), 11);
  // The phone number and the USSD code are set under one guard: without a
  // phone number field, the USSD code is not tried either.
  storeWithout("no-phone.dbf", {"TELNUM"});
  EXPECT_EQ(main.Text(0, "USSD"), "");
}

TEST_F(Register, FilesThatAreNotSoundTablesAreNeverTouched) {
  OpenIn(dir / "good.dbf");
  tables.Store(Row("00042"));
  tables.Store(Row("00043"));
  main.Close();
  shortTable.Close();
  const std::string good = ReadFile(dir / "good.dbf");

  struct Case {
    const char* name;
    std::string bytes;
    bool readOnly;
  };
  const Case cases[] = {
      {"text.dbf", "SERNUM;PIN\n00042;1234\n", false},
      {"truncated.dbf", good.substr(0, good.size() - 40), false},
      {"readonly.dbf", good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    if (c.readOnly) chmod((dir / c.name).c_str(), 0444);
    reg::Register pair;
    DbfTable& table = pair.Main();
    DbfTable& other = pair.Short();
    table.SetTableName(c.name);
    table.SetDirectory(dir.Folder());
    other.SetTableName("other");
    other.SetDirectory(dir.Folder());
    if (getuid() == 0 && c.readOnly) continue;  // root writes anyway
    EXPECT_THROW(pair.Open(), reg::TableError);
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(other.Exists()) << "the short table is not opened after the main one failed";
    EXPECT_EQ(ReadFile(dir / c.name), c.bytes);
  }
}

TEST_F(Register, OnlyRegularFilesWithOurFieldsAreOpened) {
  // Anyone who can write the shared folder could put these in a table's place.
  ASSERT_EQ(mkfifo((dir / "pipe.dbf").c_str(), 0666), 0);
  std::filesystem::create_directory(dir / "folder.dbf");
  RunReader(
      "t = dbf.Table(sys.argv[1], 'SERNUM N(11,0); PASSWORD C(8)', dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE); t.append((42, 'x')); t.close()\n",
      dir / "numbers.dbf");
  const std::string numbers = ReadFile(dir / "numbers.dbf");
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"pipe.dbf", "pipe.dbf\" не открыт как таблица: это не обычный файл"},
      {"folder.dbf", "folder.dbf\" не открыт как таблица: это не обычный файл"},
      {"numbers.dbf", "numbers.dbf\" не открыта: её поле SERNUM имеет тип N(11,0) вместо C(5)"},
  };
  alarm(20);  // a table that blocks fails the test rather than hanging it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reg::Register pair;
    DbfTable& table = pair.Main();
    DbfTable& other = pair.Short();
    pair.SetPath(dir / c.name);
    try {
      pair.Open();
      ADD_FAILURE() << "opened";
    } catch (const reg::TableError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(other.Exists());
  }
  alarm(0);
  EXPECT_EQ(ReadFile(dir / "numbers.dbf"), numbers);
}

TEST_F(Register, ASparseTableTakesNeitherMemoryNorTime) {
  // A table whose header counts two billion records, the file as long as
  // that, and no record on the disk: 342 GB in name, one block in fact.
  OpenIn(dir / "sparse");
  main.Close();
  shortTable.Close();
  std::string bytes = ReadFile(dir / "sparse.dbf");
  const std::uint32_t records = 2'000'000'000;
  bytes.replace(4, 4, LittleEndianBytes(records, 4));
  WriteFile(dir / "sparse.dbf", bytes.substr(0, bytes.size() - 1));
  const std::size_t length = ReadLittleEndian(bytes, 10, 2);
  ASSERT_EQ(truncate((dir / "sparse.dbf").c_str(),
                     static_cast<off_t>(bytes.size() - 1 + records * length)),
            0);

  const long before = Resident();
  alarm(20);
  OpenIn(dir / "sparse");
  EXPECT_EQ(main.RowCount(), 2'000'000'000);
  tables.Store(Row("00042"));
  alarm(0);
  EXPECT_EQ(main.Row(), 2'000'000'000) << "added after every record";
  EXPECT_EQ(main.FieldText("SERNUM"), "00042");
  EXPECT_LT(Resident() - before, 20L << 20);

  // One that counts the most records a table can: full, and said so.
  main.Close();
  shortTable.Close();
  const std::uint32_t most = INT_MAX;
  bytes.replace(4, 4, LittleEndianBytes(most, 4));
  WriteFile(dir / "sparse.dbf", bytes.substr(0, bytes.size() - 1));
  ASSERT_EQ(
      truncate((dir / "sparse.dbf").c_str(), static_cast<off_t>(bytes.size() - 1 + most * length)),
      0);
  OpenIn(dir / "sparse");
  EXPECT_NE(StoreError(tables, Row("00043")).find("заполнена"), std::string::npos);
  std::string header(8, '\0');
  std::ifstream(dir / "sparse.dbf", std::ios::binary).read(header.data(), 8);
  EXPECT_EQ(ReadLittleEndian(header, 4, 4), most);
}

TEST_F(Register, FilesKeepTheNamesTheRegisterGives) {
  OpenIn(dir / "my.cars.old");
  tables.Store(Row("00042"));
  EXPECT_TRUE(std::filesystem::exists(dir / "my.cars.old"));
  EXPECT_TRUE(std::filesystem::exists(dir / "my.cars-srv"));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Folder()))
    ++files;
  EXPECT_EQ(files, 2) << "no code page or other side files";

  // Names up to the file system's limit (255 bytes), in Cyrillic letters.
  std::string longest;
  for (int letter = 0; letter < 123; ++letter) longest += "Я";
  OpenIn(dir / longest);
  tables.Store(Row("00042"));
  EXPECT_TRUE(std::filesystem::exists(dir / (longest + ".dbf")));
  EXPECT_TRUE(std::filesystem::exists(dir / (longest + "-srv.DBF")));
  EXPECT_EQ((longest + "-srv.DBF").size(), 254u);
}

TEST_F(Register, ACopiedRegisterIsFoundWhateverTheCaseOfItsName) {
  OpenIn(dir / "cars.dbf");
  tables.Store(Row("00042"));
  main.Close();
  shortTable.Close();
  std::filesystem::rename(dir / "cars-srv.DBF", dir / "cars-srv.dbf");
  OpenIn(dir / "cars.dbf");
  EXPECT_EQ(Serials(shortTable), std::vector<std::string>{"00042"});
  EXPECT_FALSE(std::filesystem::exists(dir / "cars-srv.DBF"));
}

TEST_F(Register, EveryReportedPostSurvivesAKill) {
  std::mt19937 random(12345);
  for (int round = 0; round < 3; ++round) {
    const std::string path = dir / ("crash" + std::to_string(round));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      reg::Register child(path);
      child.Open();
      for (int serial = 1;; ++serial) {
        char text[8];
        std::snprintf(text, sizeof text, "%05d", serial % 100000);
        child.Store(Row(text));
        if (write(report[1], text, 5) != 5) _exit(1);
      }
    }
    close(report[1]);
    // Killed at a random moment after its first reported post, however slow
    // the build (sanitizers) makes the posts.
    std::string reported(5, '\0');
    ASSERT_EQ(read(report[0], reported.data(), 5), 5);
    usleep(random() % 200000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    char buffer[4096];
    while (ssize_t n = read(report[0], buffer, sizeof buffer)) {
      if (n <= 0) break;
      reported.append(buffer, static_cast<std::size_t>(n));
    }
    close(report[0]);
    ASSERT_GT(reported.size(), 0u);

    reg::Register pair;

    DbfTable& table = pair.Main();

    table.SetTableName(reg::NamesFor(path).mainName);
    table.SetDirectory(dir.Folder());
    ASSERT_NO_THROW(table.Open());
    const std::vector<std::string> serials = Serials(table);
    ASSERT_GE(serials.size() * 5, reported.size());
    for (std::size_t i = 0; i * 5 < reported.size(); ++i) {
      ASSERT_EQ(serials[i], reported.substr(i * 5, 5));
    }
    const std::string dump = RunReader(kDumpScript, table.FilePath());
    EXPECT_NE(dump.find("L|" + reported.substr(reported.size() - 5, 5) + "|"), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(RegisterIndex, ThePhoneNumbersFollowEveryChangeOfTheTable) {
  TempDir dir;
  const std::string path = dir / "fleet";
  reg::Register mine(path);
  mine.Open();
  auto store = [&mine](const char* serial, const char* phone) {
    TrackerRow row = Row(serial);
    row["TELNUM"] = phone;
    mine.Store(row);
  };
  using Holders = std::vector<reg::PhoneHolder>;
  store("00001", "+7001");
  store("00002", "+7002");
  EXPECT_EQ(mine.PhoneHeldBy("+7001", "00009"), (Holders{{"00001", 1}}));
  EXPECT_EQ(mine.PhoneHeldBy("+7001", "00001"), Holders{}) << "a tracker's own number";
  EXPECT_EQ(mine.PhoneHeldBy("", "00009"), Holders{}) << "no number is nobody's";

  // A store here gives 00001 another number.
  store("00001", "+7003");
  EXPECT_EQ(mine.PhoneHeldBy("+7001", "00009"), Holders{});
  EXPECT_EQ(mine.PhoneHeldBy("+7003", "00009"), (Holders{{"00001", 1}}));

  // Another workstation adds a row and changes one; its store finds the
  // number's holder under the lock as well.
  StoreElsewhere(path, {{"00003", "+7002"}, {"00002", "+7009"}});
  EXPECT_EQ(mine.PhoneHeldBy("+7002", "00009"), (Holders{{"00003", 3}}));
  EXPECT_EQ(mine.PhoneHeldBy("+7009", "00009"), (Holders{{"00002", 2}}));
  TrackerRow shared = Row("00004");
  shared["TELNUM"] = "+7009";
  EXPECT_EQ(mine.Store(shared).phoneHeldBy, (Holders{{"00002", 2}}));
  EXPECT_EQ(mine.PhoneHeldBy("+7009", "00009"), (Holders{{"00002", 2}, {"00004", 4}}));

  // A row deleted here, and one by a program that keeps no change log.
  mine.Main().GoToRow(1);
  mine.Main().Delete();
  EXPECT_EQ(mine.PhoneHeldBy("+7009", "00009"), (Holders{{"00004", 3}}));
  RunReader(
      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE)\n"
      "for r in t:\n"
      "    if r.sernum.strip() == '00003': dbf.write(r, telnum='+7555')\n"
      "t.close()\n",
      mine.Main().FilePath(), true);
  EXPECT_EQ(mine.PhoneHeldBy("+7002", "00009"), Holders{});
  EXPECT_EQ(mine.PhoneHeldBy("+7555", "00009"), (Holders{{"00003", 2}}));

  // Numbers given and changed many times over, looked up after each
  // change: each still found, once.
  auto phoneOf = [](int i, int round) {
    return "+7" + std::to_string(round) + std::to_string((i * 7) % 40 + 100);
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) {
      store(("1" + std::to_string(1000 + i)).c_str(), phoneOf(i, round).c_str());
      for (int j = 0; j <= i; ++j) {
        ASSERT_EQ(mine.PhoneHeldBy(phoneOf(j, round), "00009"),
                  (Holders{{"1" + std::to_string(1000 + j), 4 + j}}))
            << "round " << round << ", after row " << i;
      }
    }
  }
  for (int i = 0; i < 40; ++i) store(("1" + std::to_string(1000 + i)).c_str(), "");
  EXPECT_EQ(mine.PhoneHeldBy(phoneOf(0, 2), "00009"), Holders{});
}

}  // namespace

namespace {

TEST(RegisterFind, TextsAreFoundInAnyTextFieldWhateverTheirCase) {
  TempDir dir;
  reg::Register fleet(dir / "fleet");
  fleet.Open();
  // Row 1 .. 5; the APN of Row() is "интернет".
  for (const auto& [serial, phone, apn] :
       std::vector<std::tuple<const char*, const char*, const char*>>{
           {"00001", "+79001110000", "internet.mts.ru"},
           {"00002", "+79002220000", "\xC8\xCD\xD2\xC5\xD0\xCD\xC5\xD2"},  // ИНТЕРНЕТ
           {"00003", "", "Internet.Beeline.RU"},
           {"00004", "+79004440000", "\xB8\xEB\xEA\xE0"},  // ёлка
           {"00005", "+79002220001", "internet"}}) {
    TrackerRow row = Row(serial);
    row["TELNUM"] = phone;
    row["APN"] = apn;
    fleet.Store(row);
  }
  const reg::DbfTable& table = fleet.Main();
  using Rows = std::vector<int>;
  struct Case {
    const char* text;
    Rows rows;
  };
  for (const Case& c : std::vector<Case>{
           {"00003", {2}},
           {"2220", {1, 4}},
           {"BEELINE", {2}},
           {"\xE8\xED\xF2\xE5\xF0", {1}},  // "интер": the capitals of row 2
           {"\xA8\xCB\xCA\xC0", {3}},      // "ЁЛКА"
           {"+7900", {0, 1, 3, 4}},
           {"ru1234", {}},  // no text runs from one field into the next
           {"120", {}},     // the periods are numbers, not texts
           {"", {}},
       }) {
    EXPECT_EQ(reg::FindRows(table, c.text), c.rows) << c.text;
  }

  // From a row on, each way, round the ends; a deleted row holds nothing.
  using reg::FindRow;
  EXPECT_EQ(FindRow(table, "2220", 2, true, true).row, 4);
  EXPECT_FALSE(FindRow(table, "2220", 2, true, true).wrapped);
  EXPECT_EQ(FindRow(table, "2220", 4, true, false).row, 1);
  EXPECT_TRUE(FindRow(table, "2220", 4, true, false).wrapped);
  EXPECT_EQ(FindRow(table, "2220", 4, false, false).row, 1);
  EXPECT_FALSE(FindRow(table, "2220", 4, false, false).wrapped);
  EXPECT_EQ(FindRow(table, "2220", 1, false, false).row, 4);
  EXPECT_TRUE(FindRow(table, "2220", 1, false, false).wrapped);
  EXPECT_EQ(FindRow(table, "00003", 2, true, true).row, 2) << "the row itself, when asked";
  EXPECT_EQ(FindRow(table, "00003", 2, true, false).row, 2) << "and round to it again";
  EXPECT_EQ(FindRow(table, "zzz", 0, true, true).row, -1);
  fleet.Main().GoToRow(1);
  fleet.Main().Delete();
  EXPECT_EQ(reg::FindRows(table, "2220"), (Rows{3}));
  EXPECT_EQ(FindRow(table, "2220", 0, true, true).row, 3);
}

}  // namespace
