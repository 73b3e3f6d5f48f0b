#pragma once
// What the register tests share: the independent dBase reader, a tracker's
// row, and a register in a folder of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Register.h"
#include "TempDir.h"

using reg::DbfTable;
using reg::TrackerRow;

// Runs a script of the independent dBase reader (python3-dbf) and returns
// what it printed.
// The reader wants a ".dbf" name, so an existing table is read through a
// copy, unless the script is another program that changes the table itself.
inline std::string RunReader(const std::string& script, const std::string& table,
                             bool inPlace = false) {
  TempDir dir;
  WriteFile(dir / "reader.py", "import dbf, sys\n" + script);
  std::string argument = table;
  if (!inPlace && std::filesystem::exists(table)) {
    argument = dir / "table.dbf";
    std::filesystem::copy_file(table, argument);
  }
  // Without the preloads a test may run under (the sanitizer's would report
  // the interpreter's own leaks).
  const std::string command =
      "env -u LD_PRELOAD /usr/bin/python3 " + (dir / "reader.py") + " '" + argument + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  return output;
}

// Every record, deleted ones marked, fields separated by "|", texts as UTF-8.
inline const char* kDumpScript = R"(
t = dbf.Table(sys.argv[1]); t.open()
print(';'.join(t.structure()).upper(), str(t.codepage).split()[0])
for r in t:
    print(('D' if dbf.is_deleted(r) else 'L') + '|' + '|'.join(str(v).rstrip() for v in r))
)";

inline TrackerRow Row(std::string serNum, std::int64_t period = 30) {
  TrackerRow row;
  row["SERNUM"] = std::move(serNum);
  row["PIN"] = "1234";
  row["PASSWORD"] = "abc     ";
  row["PERIOD"] = std::to_string(period);
  row["PERIODSEND"] = std::to_string(120);
  row["APN"] = "\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2";  // "интернет" in Windows-1251
  row["APNUSER"] = "pqv";
  row["APNPWD"] = "pqv";
  row["IP"] = "203.0.113.5";
  row["PORT"] = "2225";
  row["MAXPACKET"] = std::to_string(0);
  row["TELNUM"] = "+79001234567";
  row["USSD"] = "*100#";
  return row;
}

// Another workstation: a process of its own opens the register and stores a
// row for each serial number, with its phone number.
inline void StoreElsewhere(const std::string& path,
                           const std::vector<std::pair<const char*, const char*>>& rows) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      reg::Register other(path);
      other.Open();
      for (const auto& [serial, phone] : rows) {
        TrackerRow row = Row(serial);
        row["TELNUM"] = phone;
        other.Store(row);
      }
      ::_exit(0);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a store reported, or "" when it stored.
inline std::string StoreError(reg::Register& tables, const TrackerRow& row) {
  try {
    tables.Store(row);
  } catch (const reg::TableError& error) {
    return error.what();
  }
  return "";
}

// What a folder holds, to compare before and after: each name with a
// regular file's bytes, a link's target, or what else it is (never opened).
inline std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::filesystem::file_status status = entry.symlink_status();
    std::string& content = contents[entry.path().filename().string()];
    if (std::filesystem::is_symlink(status)) {
      content = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (std::filesystem::is_regular_file(status)) {
      content = ReadFile(entry.path().string());
    } else {
      content = "type " + std::to_string(static_cast<int>(status.type()));
    }
  }
  return contents;
}

class Register : public ::testing::Test {
 protected:
  void OpenIn(const std::string& path) {
    tables.SetPath(path);
    tables.Open();
  }

  std::vector<std::string> Serials(DbfTable& table) {
    std::vector<std::string> serials;
    for (table.First(); !table.Eof(); table.Next()) serials.push_back(table.FieldText("SERNUM"));
    return serials;
  }

  TempDir dir;
  reg::Register tables;
  DbfTable& main = tables.Main();
  DbfTable& shortTable = tables.Short();
};
