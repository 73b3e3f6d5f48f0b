// The settings file: values back as written, foreign lines kept, owner-only,
// replaced whole, old Windows-1251 files read right.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include "IniFile.h"
#include "TempDir.h"

namespace {

using settings::IniFile;

// A valid number takes up the whole text: an optional sign and decimal digits, or a hexadecimal
// number after 0x or 0X. The result comes back through the second argument, and the return value
// says whether the text was a number.
TEST(Settings, IntegersAsTheFileWritesThem) {
  const std::pair<const char*, long> good[] = {{"0", 0},     {"42", 42},   {"-3", -3}, {"+1", 1},
                                               {"0x1F", 31}, {"0X10", 16}, {"007", 7}};
  for (const auto& [text, value] : good) {
    // -999 is none of the expected values, so a call that returns true without storing a result
    // fails the second check.
    long parsed = -999;
    EXPECT_TRUE(settings::ParseInteger(text, parsed)) << text;
    EXPECT_EQ(parsed, value) << text;
  }
  // strtol on its own would let several of these through: it skips the blank in " 5" and stops at
  // the first letter of "12abc". The twenty nines do not fit a 64-bit long, and "0x" and "0x+5"
  // have no digit right after the prefix.
  for (const char* text :
       {"", "abc", "12abc", "0x", "0xG", "1.5", "99999999999999999999", "0x+5", " 5"}) {
    long parsed = -999;
    EXPECT_FALSE(settings::ParseInteger(text, parsed)) << text;
  }
}

// Constructing from a path with no file must not throw. Each read then hands back the fallback
// given in that call.
TEST(Settings, MissingFileGivesTheFallbacks) {
  TempDir dir;
  const IniFile ini(dir / "none.ini");
  EXPECT_EQ(ini.ReadString("SERVER", "Port", "2225"), "2225");
  EXPECT_EQ(ini.ReadInteger("NET", "Operator", 4), 4);
  EXPECT_FALSE(ini.ReadBool("DEVICE", "SMS1", false));
}

TEST(Settings, RoundTripKeepsOtherLinesAndIsOwnerOnly) {
  TempDir dir;
  const std::string path = dir / "vad.ini";
  WriteFile(
      path,
      "; kept comment\n[OTHER]\nforeign=1\n\n[device]\nsms1=2\nInputBox1=0x1\nPeriodDef=abc\n");
  {
    // The inner scope ends before the file is examined, so the later checks see what Save put on
    // disk and not values held in this object.
    IniFile ini(path);
    EXPECT_TRUE(ini.ReadBool("DEVICE", "SMS1", false)) << "sections and keys ignore case";
    // The three reads of this section show the conversions: "0x1" becomes 1, and "abc" is no
    // number, so ReadInteger falls back to 5 while ReadString still returns the text as it stands.
    EXPECT_EQ(ini.ReadInteger("DEVICE", "InputBox1", 0), 1);
    EXPECT_EQ(ini.ReadInteger("DEVICE", "PeriodDef", 5), 5);
    EXPECT_EQ(ini.ReadString("DEVICE", "PeriodDef", "5"), "abc");
    ini.WriteBool("DEVICE", "SMS1", true);
    // The file has no [APN] or [FILE] section, so these two writes must add the section as well as
    // the key.
    ini.WriteString("APN", "ApnDef", "интернет");
    ini.WriteInteger("FILE", "LastIndex", -1);
    ini.Save();
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("; kept comment"), std::string::npos);
  EXPECT_NE(text.find("foreign=1"), std::string::npos);
  // The key keeps the spelling the file had, although it was written as "SMS1"; only the value
  // goes from 2 to 1.
  EXPECT_NE(text.find("sms1=1"), std::string::npos) << text;
  const IniFile again(path);
  EXPECT_EQ(again.ReadString("APN", "ApnDef", ""), "интернет");
  EXPECT_EQ(again.ReadInteger("FILE", "LastIndex", 0), -1);

  IniFile fresh(dir / "new.ini");
  fresh.WriteString("SERVER", "ServPassDef", "secret  ");
  fresh.Save();
  struct stat info {};
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &info), 0);
  // A file that Save creates is open to its owner alone. An existing file keeps the mode it had,
  // which the symbolic link test checks with 0640.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(IniFile(dir / "new.ini").ReadString("SERVER", "ServPassDef", ""), "secret  ");
}

TEST(Settings, ReadingFollowsTheProfileRules) {
  TempDir dir;
  WriteFile(dir / "vad.ini",
            "[NET]\nOperator=2\noperator=3\n[DEVICE]\nInputBox1=4294967296\nInputBox2=-1\n"
            "PeriodDef = 7 \n[net]\nUSSD=*1#\nOperator=1\n");
  const IniFile ini(dir / "vad.ini");
  EXPECT_EQ(ini.ReadInteger("NET", "Operator", 4), 2) << "the first key wins";
  EXPECT_EQ(ini.ReadString("NET", "USSD", "none"), "none") << "only the first section is read";
  EXPECT_EQ(ini.ReadInteger("DEVICE", "InputBox1", 0), 0) << "beyond 32 bits: the default";
  // 4294967296 is 2^32, one more than 32 bits can hold. ReadInteger answers that with the caller's
  // default, but ReadIndex answers -1 even though its default here is 0. ReadIndex uses the
  // default when the key is missing, as with the 3 below.
  EXPECT_EQ(ini.ReadIndex("DEVICE", "InputBox1", 0), -1) << "beyond 32 bits: no entry";
  EXPECT_EQ(ini.ReadIndex("DEVICE", "InputBox2", 0), -1);
  EXPECT_EQ(ini.ReadIndex("DEVICE", "Missing", 3), 3);
  EXPECT_EQ(ini.ReadInteger("DEVICE", "PeriodDef", 5), 7);
}

// Each case compares the whole file byte for byte, so any change beyond the requested writes
// fails. A rewritten line keeps all that stands before its value but loses blanks after it: "
// Operator = 1 " becomes " Operator = 2". A new key goes after the last non-blank line of its
// section, so TelNum=5 lands ahead of the two empty lines. A new section follows an empty line,
// unless the file was empty.
TEST(Settings, SavingEditsTheFileInPlace) {
  struct Case {
    const char* description;
    std::string before;
    std::vector<std::array<const char*, 3>> writes;  // section, key, value
    std::string after;
  };
  // The duplicate-section case writes USSD into the first [NET] although only the second has that
  // key, because reads look only in the first. In the control-character case the value is cut to
  // "+7900", so the rest of it cannot become a section or key of its own. The quoted-blanks case
  // has to stay last, since its file is read again after the loop.
  const Case cases[] = {
      {"a comment at the very end",
       "[NET]\nOperator=1\n; last words\n",
       {{"NET", "Operator", "2"}},
       "[NET]\nOperator=2\n; last words\n"},
      {"lines without \"=\"",
       "[NET]\njust a note\nOperator=1\n",
       {{"NET", "Operator", "3"}},
       "[NET]\njust a note\nOperator=3\n"},
      {"duplicate sections: the first is written",
       "[NET]\nOperator=1\n[FILE]\nNumLast=0\n[NET]\nUSSD=*1#\n",
       {{"NET", "USSD", "*2#"}, {"NET", "Operator", "4"}},
       "[NET]\nOperator=4\nUSSD=*2#\n[FILE]\nNumLast=0\n[NET]\nUSSD=*1#\n"},
      {"CRLF line ends",
       "[NET]\r\nOperator=1\r\n\r\n[FILE]\r\nNumLast=0\r\n",
       {{"NET", "Operator", "2"}, {"FILE", "LastIndex", "-1"}, {"APN", "ApnDef", "x"}},
       "[NET]\r\nOperator=2\r\n\r\n[FILE]\r\nNumLast=0\r\nLastIndex=-1\r\n\r\n[APN]\r\n"
       "ApnDef=x\r\n"},
      {"spacing of untouched and rewritten lines",
       "  [ NET ]  \n Operator = 1 \n  USSD  =  *1#\n\n\n[OTHER]\n",
       {{"NET", "Operator", "2"}, {"net", "TelNum", "5"}},
       "  [ NET ]  \n Operator = 2\n  USSD  =  *1#\nTelNum=5\n\n\n[OTHER]\n"},
      {"each line's own end",
       "[NET]\nOperator=1\r\n; note\r\n",
       {{"NET", "Operator", "2"}, {"NET", "USSD", "*1#"}},
       "[NET]\nOperator=2\r\n; note\r\nUSSD=*1#\n"},
      {"no line end at the end",
       "[NET]\nOperator=1",
       {{"NET", "Operator", "9"}},
       "[NET]\nOperator=9"},
      {"a value ends at its first control character",
       "[DEVICE]\nTelNum1=1\n[NET]\nOperator=2\n",
       {{"DEVICE", "TelNum1", "+7900\n[NET]\nOperator=0"}, {"DEVICE", "TelNum2", "12\t3"}},
       "[DEVICE]\nTelNum1=+7900\nTelNum2=12\n[NET]\nOperator=2\n"},
      {"a byte-order mark is kept",
       "\xEF\xBB\xBF[APN]\nApnDef=x\n",
       {{"APN", "ApnDef", "y"}},
       "\xEF\xBB\xBF[APN]\nApnDef=y\n"},
      {"a Windows-1251 file stays Windows-1251",
       "; "
       "\xEA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9\r\n[APN]\r\nApnDef="
       "\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2\r\n",
       {{"APN", "ApnDef", "мтс"}, {"APN", "UserDef", "юзер"}},
       "; \xEA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9\r\n[APN]\r\nApnDef=\xEC\xF2\xF1\r\n"
       "UserDef=\xFE\xE7\xE5\xF0\r\n"},
      {"a UTF-8 file with one Windows-1251 line: each line in its own encoding",
       "[APN]\nApnDef=интернет\n; \xF1\xF2\xE0\xF0\xFB\xE9\n[FILE]\nLast000=/рег/cars\n",
       {{"FILE", "Last000", "/рег/новый"}},
       "[APN]\nApnDef=интернет\n; \xF1\xF2\xE0\xF0\xFB\xE9\n[FILE]\nLast000=/рег/новый\n"},
      {"blanks at a value's ends are kept by quotes",
       "",
       {{"SERVER", "ServPassDef", "abc  "}},
       "[SERVER]\nServPassDef=\"abc  \"\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = dir / "vad.ini";
    // All cases share one path. Without the removal, the case with an empty start would edit the
    // file left by the case before it.
    std::filesystem::remove(path);
    if (!c.before.empty()) WriteFile(path, c.before);
    IniFile ini(path);
    for (const auto& [section, key, value] : c.writes) ini.WriteString(section, key, value);
    ini.Save();
    EXPECT_EQ(ReadFile(path), c.after);
  }
  // The quotes in the file belong to its format and not to the value, so reading gives the five
  // characters "abc  " back.
  EXPECT_EQ(IniFile(dir / "vad.ini").ReadString("SERVER", "ServPassDef", ""), "abc  ");
}

// The link's target is relative, so it counts from the folder the link is in. A save that replaced
// the name itself would leave a plain file in place of the link and the real file unchanged; the
// checks below catch both.
TEST(Settings, SavingThroughASymbolicLinkUpdatesTheFileItPointsTo) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteFile(dir / "real/vad.ini", "[NET]\nOperator=1\n");
  // 0640 differs from the 0600 of a newly created file, so the mode check at the end can tell a
  // kept mode from a fresh one.
  chmod((dir / "real/vad.ini").c_str(), 0640);
  std::filesystem::create_symlink("real/vad.ini", dir / "vad.ini");
  IniFile ini(dir / "vad.ini");
  ini.WriteInteger("NET", "Operator", 2);
  ini.Save();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "vad.ini"));
  EXPECT_EQ(ReadFile(dir / "real/vad.ini"), "[NET]\nOperator=2\n");
  struct stat info {};
  ASSERT_EQ(stat((dir / "real/vad.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "an existing file keeps its mode";
}

TEST(Settings, AWindows1251FileIsReadAsSuch) {
  // The value has one byte per letter and is not valid UTF-8: \xE8 would have to be followed by a
  // continuation byte, and \xED is none.
  TempDir dir;
  // "[APN]\nApnDef=интернет\n" as an older installation wrote it.
  WriteFile(dir / "old.ini", "[APN]\r\nApnDef=\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2\r\n");
  EXPECT_EQ(IniFile(dir / "old.ini").ReadString("APN", "ApnDef", ""), "интернет");
}

TEST(Settings, ValuesAreReadInTheirLinesOwnEncodingUpToAControlCharacter) {
  TempDir dir;
  // The byte-order mark marks the file as UTF-8, yet the comment and the Port line hold
  // Windows-1251 bytes, so the encoding has to be settled line by line. The NUL is joined on as a
  // std::string because inside the literal it would end the text early.
  WriteFile(dir / "vad.ini",
            "\xEF\xBB\xBF[APN]\nApnDef=интернет\n; \xF1\xF2\xE0\xF0\xFB\xE9\n[SERVER]\n"
            "ServPassDef=ab" +
                std::string(1, '\0') + "cd\nPort=\xE0\xE1\n");
  const IniFile ini(dir / "vad.ini");
  EXPECT_EQ(ini.ReadString("APN", "ApnDef", ""), "интернет");
  EXPECT_EQ(ini.ReadString("SERVER", "ServPassDef", ""), "ab");
  EXPECT_EQ(ini.ReadString("SERVER", "Port", ""), "аб");
}

TEST(Settings, EachLineKeepsItsEncodingAndUnchangedValuesKeepTheirBytes) {
  TempDir dir;
  // An older installation's file (Windows-1251, CRLF) with one line since
  // written in UTF-8 (a register path with "ü"), and a password whose
  // Windows-1251 bytes ("ПЁС№") happen to be valid UTF-8.
  const std::string cp1251Apn = "\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2";  // интернет
  const std::string file =
      "[APN]\r\nApnDef=" + cp1251Apn +
      "\r\nUserDef=\xEF\xEE\xEB\xFC\xE7\r\n"
      "[SERVER]\r\nServPassDef=\xCF\xA8\xD1\xB9\r\n[DB]\r\nLast000=/srv/m\xC3\xBC"
      "ller/reg\r\n"
      "[FOREIGN]\r\nNote=\xF7\xF3\xE6\xEE\xE5\r\n";
  WriteFile(dir / "vad.ini", file);
  {
    IniFile ini(dir / "vad.ini");
    // These four bytes also form two valid UTF-8 characters, so a test for validity alone would
    // return a different text. The Last000 line, which also holds valid UTF-8, must nevertheless
    // be read as UTF-8.
    EXPECT_EQ(ini.ReadString("SERVER", "ServPassDef", ""), "ПЁС№");
    EXPECT_EQ(ini.ReadString("DB", "Last000", ""), "/srv/müller/reg");
    // The window writes back every value it keeps, changed or not.
    ini.WriteString("APN", "ApnDef", "интернет");
    ini.WriteString("APN", "UserDef", "польз");
    // This is the text just read, so the line must keep its four bytes. Encoded anew as UTF-8 it
    // would take nine.
    ini.WriteString("SERVER", "ServPassDef", "ПЁС№");
    ini.WriteString("DB", "Last000", "/srv/müller/reg");
    ini.Save();
  }
  EXPECT_EQ(ReadFile(dir / "vad.ini"), file) << "nothing changed, not a byte";

  IniFile ini(dir / "vad.ini");
  ini.WriteString("APN", "ApnDef", "мтс");              // a Windows-1251 line stays one
  ini.WriteString("DB", "Last000", "/srv/jürgen/reg");  // a UTF-8 line stays one
  // Among the lines with non-ASCII values, ApnDef, UserDef, ServPassDef and Note are Windows-1251
  // and only Last000 is UTF-8. The new line therefore gets one byte per Cyrillic letter, even
  // though its neighbour in [DB] is UTF-8.
  ini.WriteString("DB", "Last001", "/srv/архив");       // new: as most value lines are
  ini.WriteString("APN", "UssdDef", "★");               // no Windows-1251 byte: UTF-8
  ini.Save();
  EXPECT_EQ(
      ReadFile(dir / "vad.ini"),
      "[APN]\r\nApnDef=\xEC\xF2\xF1\r\nUserDef=\xEF\xEE\xEB\xFC\xE7\r\nUssdDef=\xE2\x98\x85\r\n"
      "[SERVER]\r\nServPassDef=\xCF\xA8\xD1\xB9\r\n[DB]\r\nLast000=/srv/j\xC3\xBCrgen/reg\r\n"
      "Last001=/srv/\xE0\xF0\xF5\xE8\xE2\r\n[FOREIGN]\r\nNote=\xF7\xF3\xE6\xEE\xE5\r\n");
}

TEST(Settings, WholeFilesOfOneEncodingKeepIt) {
  struct Case {
    const char* name;
    std::string before, after;  // after ApnDef becomes "мтс" and Last000 "/архив"
  };
  const Case cases[] = {
      {"Windows-1251, CRLF", "[APN]\r\nApnDef=\xE8\xED\xF2\r\n[FILE]\r\nLast000=/\xE0\r\n",
       "[APN]\r\nApnDef=\xEC\xF2\xF1\r\n[FILE]\r\nLast000=/\xE0\xF0\xF5\xE8\xE2\r\n"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[APN]\nApnDef=инт\n[FILE]\nLast000=/а\n",
       "\xEF\xBB\xBF[APN]\nApnDef=мтс\n[FILE]\nLast000=/архив\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "vad.ini", c.before);
    {
      // The first pass writes back exactly what it read and must leave every byte alone. The
      // second pass, with a new object, changes both values and must keep the file's encoding,
      // line ends and byte-order mark.
      IniFile same(dir / "vad.ini");
      same.WriteString("APN", "ApnDef", same.ReadString("APN", "ApnDef", ""));
      same.WriteString("FILE", "Last000", same.ReadString("FILE", "Last000", ""));
      same.Save();
    }
    EXPECT_EQ(ReadFile(dir / "vad.ini"), c.before);
    IniFile ini(dir / "vad.ini");
    ini.WriteString("APN", "ApnDef", "мтс");
    ini.WriteString("FILE", "Last000", "/архив");
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "vad.ini"), c.after);
  }
}

// Root prepares a file of user 1000 with group 1000 and mode 0664, and a child process saves it as
// user 1001, who may write only through the group. The folder is open to all, so replacing the
// file would also be possible there, but would change its owner.
TEST(Settings, ASharedFileKeepsItsOwnerGroupAndModeWhoeverSavesIt) {
  if (getuid() != 0) GTEST_SKIP() << "a second user and a shared group need root";
  TempDir dir;
  const uid_t owner = 1000, second = 1001;
  const gid_t group = 1000;
  ASSERT_EQ(chmod(dir.Folder().c_str(), 0777), 0);
  WriteFile(dir / "vad.ini", "[APN]\nApnDef=internet\n; kept\n");
  ASSERT_EQ(chown((dir / "vad.ini").c_str(), owner, group), 0);
  ASSERT_EQ(chmod((dir / "vad.ini").c_str(), 0664), 0);

  // The second user, in the file's group, closes the window.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t groups[] = {group};
    // The order matters: once setuid has given up root, the process may no longer set its groups.
    // Exit code 3 means the change of user failed, as opposed to 1 for a refused save.
    if (setgroups(1, groups) != 0 || setgid(second) != 0 || setuid(second) != 0) _exit(3);
    IniFile ini(dir / "vad.ini");
    ini.WriteString("APN", "ApnDef", "internet.second");
    try {
      ini.Save();
    } catch (const settings::SettingsError&) {
      _exit(1);
    }
    // _exit runs no destructors or exit handlers, so the child does not destroy its copy of dir
    // while the parent still needs the folder. The exit code carries the result, because a failed
    // check in the child would not reach the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat after {};
  ASSERT_EQ(stat((dir / "vad.ini").c_str(), &after), 0);
  // An ordinary user cannot give a file away, so owner 1000 after the save shows that the existing
  // file was written into and not swapped for a new one of user 1001.
  EXPECT_EQ(after.st_uid, owner);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadFile(dir / "vad.ini"), "[APN]\nApnDef=internet.second\n; kept\n");
  // Counting the entries catches a temporary or backup file that a save might leave in the folder.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Folder()))
    ++files;
  EXPECT_EQ(files, 1u) << "nothing left beside it";
}

// Root could read and write the target whatever its mode, so the refusal has to come from IniFile
// itself. The link belongs to user 65534 and its target to user 1000. Loading does not throw but
// acts as if there were no file; only Save reports the problem.
TEST(Settings, ALinkPlantedByAnotherUserIsNeitherReadNorWritten) {
  if (getuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  TempDir dir;
  WriteFile(dir / "private.ini", "[SERVER]\nServPassDef=secret\n");
  ASSERT_EQ(chown((dir / "private.ini").c_str(), 1000, 1000), 0);
  ASSERT_EQ(symlink((dir / "private.ini").c_str(), (dir / "vad.ini").c_str()), 0);
  // lchown changes the link itself; chown would follow it and change the owner of private.ini.
  ASSERT_EQ(lchown((dir / "vad.ini").c_str(), 65534, 65534), 0);
  IniFile ini(dir / "vad.ini");
  EXPECT_EQ(ini.ReadString("SERVER", "ServPassDef", "none"), "none");
  ini.WriteString("SERVER", "ServPassDef", "mine");
  EXPECT_THROW(ini.Save(), settings::SettingsError);
  EXPECT_EQ(ReadFile(dir / "private.ini"), "[SERVER]\nServPassDef=secret\n");
}

TEST(Settings, AFileNotTheUsersToWriteIsReportedAndKept) {
  TempDir dir;
  struct Case {
    const char* name;
    // Each case builds its own file through this function, and "refused" says whether Save must
    // throw for it. For the read-only file that depends on who runs the test, as root is not bound
    // by mode bits.
    std::function<void(const std::string&)> make;
    bool refused;
  };
  const Case cases[] = {
      // Root may write any file; a user may not write a read-only one.
      {"read-only",
       [](const std::string& path) {
         WriteFile(path, "[NET]\nOperator=1\n");
         chmod(path.c_str(), 0444);
       },
       geteuid() != 0},
      {"a named pipe", [](const std::string& path) { mkfifo(path.c_str(), 0666); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".ini");
    c.make(path);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    alarm(10);  // a blocking open fails the test rather than hanging it
    IniFile ini(path);
    // Opening a pipe for reading can wait for a writer without end, hence the alarm around the
    // constructor. It is cancelled here because a pending one would kill the process during later
    // work.
    alarm(0);
    ini.WriteInteger("NET", "Operator", 3);
    bool saved = true;
    try {
      ini.Save();
    } catch (const settings::SettingsError& error) {
      saved = false;
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    EXPECT_EQ(saved, !c.refused);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    if (c.refused) {
      // A file replaced under the same name would have another inode number, so an equal one shows
      // that the refused save left the original in place.
      EXPECT_EQ(after.st_ino, before.st_ino) << "the file is left where it was";
    }
  }
}

// Loading from a folder that does not exist goes through like any missing file; the error comes
// only at Save, which must name the path and must not create the folder.
TEST(Settings, AFailedWriteNamesTheFile) {
  TempDir dir;
  const std::string path = dir / "missing-folder/vad.ini";
  IniFile ini(path);
  ini.WriteString("SERVER", "Port", "2");
  try {
    ini.Save();
    // FAIL returns from the test function, so the last check below is reached only when Save has
    // thrown.
    FAIL() << "saving into a missing folder succeeded";
  } catch (const settings::SettingsError& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
