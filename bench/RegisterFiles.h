#pragma once
// Large registers for the benchmarks, made quickly: one row is stored the
// usual way, then copied with other serial numbers straight into the files
// (set-up, not part of any measure).

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "LittleEndian.h"
#include "ProcessMemory.h"
#include "Register.h"

namespace bench {

// A folder of its own for this run, ending with "/".
inline std::string Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vad-bench-XXXXXX").string();
    return std::string(mkdtemp(pattern.data())) + "/";
  }();
  return folder;
}

// The serial number of a benchmark register's row: five base-36 digits, so
// that a million rows are all different and none starts with "N".
inline std::string Serial(int row) {
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string serial(5, '0');
  for (int i = 4; i >= 0; --i, row /= 36) serial[static_cast<std::size_t>(i)] = digits[row % 36];
  return serial;
}

// The phone number of a benchmark register's row, when it has them.
inline std::string Phone(int row) {
  char phone[24];
  std::snprintf(phone, sizeof phone, "+7900%07d", row);
  return phone;
}

// Rows Serial(0), Serial(1), ... in both tables of the register at path;
// with phones, the main table's rows carry Phone(0), Phone(1), ...
inline void MakeRegister(const std::string& path, int rows, bool phones = false) {
  reg::Register made(path);
  made.Open();
  reg::TrackerRow row;
  row["SERNUM"] = "00000";
  row["PIN"] = "1234";
  row["PASSWORD"] = "abc";
  row["APN"] = "internet";
  made.Store(row);
  const auto [phoneAt, phoneWidth] = made.Main().FieldSpan("TELNUM");
  for (const std::string& file : {made.Main().FilePath(), made.Short().FilePath()}) {
    const bool main = file == made.Main().FilePath();
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t header = ReadLittleEndian(bytes, 8, 2),
                      length = ReadLittleEndian(bytes, 10, 2);
    const std::string first = bytes.substr(header, length);
    bytes.resize(header);
    for (int i = 0; i < rows; ++i) {
      std::string record = first;
      record.replace(1, 5, Serial(i));
      if (phones && main) {
        std::string phone = Phone(i);
        phone.resize(phoneWidth, ' ');
        record.replace(phoneAt, phoneWidth, phone);
      }
      bytes += record;
    }
    bytes += '\x1A';
    for (int i = 0; i < 4; ++i)
      bytes[4 + i] = static_cast<char>((std::uint32_t(rows) >> (8 * i)) & 0xFF);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
}

}  // namespace bench
