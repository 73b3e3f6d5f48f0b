/*
 * Translates between the bytes of a dBase III+ header and the fields it describes. On the way in,
 * ParseLayout takes the lengths from ReadFixedHeader, walks the descriptors and works out where
 * each field lies in a record. On the way out, EmptyTable checks the fields asked for and builds a
 * complete file without records, its date and count coming from DateAndCount. Nothing is kept
 * between calls, and apart from the clock the results depend on the arguments alone.
 */
#include "DbfLayout.h"

#include <strings.h>

#include <cstring>
#include <ctime>

#include "FileIo.h"
#include "LittleEndian.h"

namespace reg {
namespace {

constexpr int kDescriptorLength = 32;
constexpr char kHeaderEnd = 0x0D;
constexpr char kDbase3 = 0x03;
constexpr char kWindows1251 = static_cast<char>(0xC9);
constexpr std::size_t kLanguageDriverAt = 29, kFieldNameBytes = 10, kMaxWidth = 254;

}  // namespace

// The sizes are compared first because the view need not end in a zero byte; strncasecmp then
// stays within both names. Of two fields with one name, the first is found.
int Layout::Find(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name.size() == name.size() &&
        strncasecmp(fields[i].name.c_str(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

FixedHeader ReadFixedHeader(std::string_view bytes) {
  return {ReadLittleEndian(bytes, 4, 4), static_cast<int>(ReadLittleEndian(bytes, 8, 2)),
          static_cast<int>(ReadLittleEndian(bytes, 10, 2))};
}

// The bytes given may run past the header; the descriptors are held to the length the header
// itself states, which must lie within those bytes.
std::optional<Layout> ParseLayout(std::string_view header) {
  if (header.size() < kHeaderFixedPart + 1) return std::nullopt;
  const FixedHeader fixed = ReadFixedHeader(header);
  if (fixed.headerLength < kHeaderFixedPart + 1 ||
      static_cast<std::size_t>(fixed.headerLength) > header.size() || fixed.recordLength < 2) {
    return std::nullopt;
  }
  Layout layout;
  layout.headerLength = fixed.headerLength;
  layout.recordLength = fixed.recordLength;
  // Byte 0 of a record is the deletion flag, so C(5) followed by N(11) gets offsets 1 and 6 and
  // ends at 17.
  int offset = 1;
  std::size_t at = kHeaderFixedPart;
  for (;; at += kDescriptorLength) {
    if (at >= static_cast<std::size_t>(fixed.headerLength)) return std::nullopt;  // no end mark
    if (header[at] == kHeaderEnd) break;
    if (at + kDescriptorLength > static_cast<std::size_t>(fixed.headerLength)) return std::nullopt;
    const char* descriptor = header.data() + at;
    FieldDef field;
    field.name.assign(descriptor, strnlen(descriptor, 11));
    field.type = descriptor[11];
    const int width = static_cast<unsigned char>(descriptor[16]);
    const int decimals = static_cast<unsigned char>(descriptor[17]);
    if (field.type == 'N' || field.type == 'F') {
      field.width = width;
      field.decimals = decimals;
    } else {
      // The decimals byte is the high byte of the width here: 44 and 1 make 44 + 256 = 300.
      field.width = width + 256 * decimals;  // long character fields
    }
    if (field.name.empty() || field.width == 0 || field.type < 'A' || field.type > 'Z') {
      return std::nullopt;
    }
    layout.offsets.push_back(offset);
    offset += field.width;
    layout.fields.push_back(std::move(field));
  }
  // A record longer than its fields is accepted, a shorter one is not: reading the last field
  // would run into the next record.
  if (layout.fields.empty() || offset > fixed.recordLength) return std::nullopt;
  return layout;
}

std::string DateAndCount(std::uint32_t records) {
  const std::tm today = files::LocalTime(std::time(nullptr));
  std::string bytes(7, '\0');
  // tm_year counts from 1900, so 2025 is stored as 125.
  bytes[0] = static_cast<char>(today.tm_year % 256);
  bytes[1] = static_cast<char>(today.tm_mon + 1);
  bytes[2] = static_cast<char>(today.tm_mday);
  bytes.replace(3, 4, LittleEndianBytes(records, 4));
  return bytes;
}

std::string EmptyTable(const std::vector<FieldDef>& fields) {
  std::string descriptors;
  int recordLength = 1;  // the deletion flag
  for (const FieldDef& field : fields) {
    // Integers get the one fixed width whatever the definition says; the decimals byte of the
    // descriptor stays zero.
    const int width = field.type == 'N' ? kIntegerWidth : field.width;
    if (field.name.empty() || field.name.size() > kFieldNameBytes || width < 1 ||
        static_cast<std::size_t>(width) > kMaxWidth) {
      throw TableError("Поле " + field.name + " " + Describe(field) +
                       " не может быть в таблице dBase");
    }
    std::string descriptor(kDescriptorLength, '\0');
    descriptor.replace(0, field.name.size(), field.name);
    descriptor[11] = field.type;
    descriptor[16] = static_cast<char>(width);
    descriptors += descriptor;
    recordLength += width;
  }
  // The 1 is the end mark: two fields give 32 + 64 + 1 = 97.
  const auto headerLength = static_cast<std::uint32_t>(kHeaderFixedPart + descriptors.size() + 1);
  std::string bytes(kHeaderFixedPart, '\0');
  bytes[0] = kDbase3;
  bytes.replace(1, 7, DateAndCount(0));
  bytes.replace(8, 2, LittleEndianBytes(headerLength, 2));
  bytes.replace(10, 2, LittleEndianBytes(static_cast<std::uint32_t>(recordLength), 2));
  bytes[kLanguageDriverAt] = kWindows1251;
  return bytes + descriptors + kHeaderEnd + kEndOfFile;
}

std::string Describe(const FieldDef& field) {
  std::string text = std::string(1, field.type) + "(" + std::to_string(field.width);
  if (field.type == 'N' || field.type == 'F') text += "," + std::to_string(field.decimals);
  return text + ")";
}

}  // namespace reg
