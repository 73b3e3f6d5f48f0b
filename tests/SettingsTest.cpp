// The settings file: values back as written, foreign lines kept, owner-only,
// replaced whole, old Windows-1251 files read right.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "IniFile.h"
#include "TempDir.h"

namespace {

using settings::IniFile;

TEST(Settings, IntegersAsTheFileWritesThem) {
  const std::pair<const char*, long> good[] = {{"0", 0},     {"42", 42},   {"-3", -3},
                                               {"0x1F", 31}, {"0X10", 16}, {"007", 7}};
  for (const auto& [text, value] : good) {
    long parsed = -999;
    EXPECT_TRUE(settings::ParseInteger(text, parsed)) << text;
    EXPECT_EQ(parsed, value) << text;
  }
  for (const char* text : {"", "abc", "12abc", "0x", "0xG", "1.5", "99999999999999999999", "+5"}) {
    long parsed = -999;
    EXPECT_FALSE(settings::ParseInteger(text, parsed)) << text;
  }
}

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
    IniFile ini(path);
    EXPECT_TRUE(ini.ReadBool("DEVICE", "SMS1", false)) << "sections and keys ignore case";
    EXPECT_EQ(ini.ReadInteger("DEVICE", "InputBox1", 0), 1);
    EXPECT_EQ(ini.ReadInteger("DEVICE", "PeriodDef", 5), 5);
    EXPECT_EQ(ini.ReadString("DEVICE", "PeriodDef", "5"), "abc");
    ini.WriteBool("DEVICE", "SMS1", true);
    ini.WriteString("APN", "ApnDef", "интернет");
    ini.WriteInteger("FILE", "LastIndex", -1);
    ini.Save();
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("; kept comment"), std::string::npos);
  EXPECT_NE(text.find("foreign=1"), std::string::npos);
  EXPECT_NE(text.find("sms1=1"), std::string::npos) << text;
  const IniFile again(path);
  EXPECT_EQ(again.ReadString("APN", "ApnDef", ""), "интернет");
  EXPECT_EQ(again.ReadInteger("FILE", "LastIndex", 0), -1);

  IniFile fresh(dir / "new.ini");
  fresh.WriteString("SERVER", "ServPassDef", "secret  ");
  fresh.Save();
  struct stat info {};
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(IniFile(dir / "new.ini").ReadString("SERVER", "ServPassDef", ""), "secret  ");
}

TEST(Settings, AWindows1251FileIsReadAsSuch) {
  TempDir dir;
  // "[APN]\nApnDef=интернет\n" as an older installation wrote it.
  WriteFile(dir / "old.ini", "[APN]\r\nApnDef=\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2\r\n");
  EXPECT_EQ(IniFile(dir / "old.ini").ReadString("APN", "ApnDef", ""), "интернет");
  EXPECT_TRUE(settings::IsValidUtf8("интернет ascii"));
  EXPECT_FALSE(settings::IsValidUtf8("\xE8\xED"));
  EXPECT_FALSE(settings::IsValidUtf8("abc\xD0"));
}

TEST(Settings, AFailedWriteNamesTheFile) {
  TempDir dir;
  const std::string path = dir / "missing-folder/vad.ini";
  IniFile ini(path);
  ini.WriteString("SERVER", "Port", "2");
  try {
    ini.Save();
    FAIL() << "saving into a missing folder succeeded";
  } catch (const settings::SettingsError& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
