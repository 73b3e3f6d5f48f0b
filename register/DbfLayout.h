#pragma once
// The dBase III+ header: the fields of a table and where they lie in a
// record, read from the file's own bytes, and the date and record count a
// write puts back into it. No file access here.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FieldDef {
  std::string name;
  char type;  // 'C' character, 'N' number
  int width;  // character fields; our integers are 11 wide
  int decimals = 0;
};

constexpr int kHeaderFixedPart = 32;
constexpr int kIntegerWidth = 11;
constexpr char kDeletedFlag = '*';
constexpr char kEndOfFile = 0x1A;

struct Layout {
  std::vector<FieldDef> fields;
  std::vector<int> offsets;  // from the record's start; byte 0 is the deletion flag
  int headerLength = 0, recordLength = 0;

  // The field of that name, letter case aside; -1 when the table lacks it.
  int Find(std::string_view name) const;
};

// What the first 32 bytes say.
struct FixedHeader {
  std::uint32_t records;
  int headerLength, recordLength;
};
FixedHeader ReadFixedHeader(std::string_view bytes);

// The layout that a header (its first headerLength bytes) describes, or
// nothing when the bytes are not a dBase III+ header.
std::optional<Layout> ParseLayout(std::string_view header);

// Bytes 1 to 7 of the header: today's date and the record count.
std::string DateAndCount(std::uint32_t records);

// The whole file of a new, empty dBase III+ table with these fields, in
// Windows-1251 (language driver 0xC9), dated today. Throws TableError for a
// field dBase cannot hold (a name over 10 bytes, a width over 254).
std::string EmptyTable(const std::vector<FieldDef>& fields);

// How a field is written in a header, "C(5)" or "N(11,0)".
std::string Describe(const FieldDef& field);

}  // namespace reg
