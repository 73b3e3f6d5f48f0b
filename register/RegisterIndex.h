#pragma once
// Serial numbers and phone numbers of a register's main table, looked up
// without reading the table: built when first asked, then kept current
// from the table's record of what changed (its own writes, and what it
// read again after another program wrote), read whole again only when
// that is not known. A few bytes a record: hashes, checked against the
// record itself on each look-up.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "DbfTable.h"

namespace reg {

class RegisterIndex {
 public:
  enum Key { kSerial, kPhone, kKeys };

  explicit RegisterIndex(const DbfTable& table) : table_(table) {}

  // The records whose field reads text (trailing blanks aside), in file
  // order; none for an empty text, a table that is not open or lacks the
  // field.
  std::vector<int> Records(Key key, std::string_view text);

 private:
  struct Entry {
    std::uint32_t hash;
    std::int32_t record;
    auto operator<=>(const Entry&) const = default;
  };
  static const char* FieldName(Key key);
  void Bring();
  void Build();
  // The record's hashes, 0 for an empty field or a deleted record.
  std::array<std::uint32_t, kKeys> HashesOf(std::string_view bytes) const;
  void Put(int record, const std::array<std::uint32_t, kKeys>& hashes);

  const DbfTable& table_;
  bool built_ = false;
  std::uint64_t version_ = 0;
  std::array<bool, kKeys> present_{};
  std::array<std::pair<std::size_t, std::size_t>, kKeys> spans_{};
  std::array<std::vector<Entry>, kKeys> sorted_;
  std::vector<std::array<std::uint32_t, kKeys>> byRecord_;
};

}  // namespace reg
