#pragma once
// One field of a register's main table (the phone number), looked up
// without reading the table: built when first asked, then kept current
// from the table's record of what changed (its own writes, and what it
// read again after another program wrote), read whole again only when
// that is not known. A few bytes a record: hashes, checked against the
// record itself on each look-up.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DbfTable.h"

namespace reg {

class RegisterIndex {
 public:
  RegisterIndex(const DbfTable& table, std::string field)
      : table_(table), field_(std::move(field)) {}

  // The records whose field reads text (trailing blanks aside), in file
  // order; none for an empty text, a table that is not open or lacks the
  // field.
  std::vector<int> Records(std::string_view text);

 private:
  struct Entry {
    std::uint32_t hash;
    std::int32_t record;
    auto operator<=>(const Entry&) const = default;
  };
  void Bring();
  void Build();
  // The record's hash, 0 for an empty field or a deleted record.
  std::uint32_t HashOf(std::string_view bytes) const;
  void Put(int record, std::uint32_t hash);

  const DbfTable& table_;
  const std::string field_;
  bool built_ = false;
  std::uint64_t version_ = 0;
  bool present_ = false;
  std::pair<std::size_t, std::size_t> span_{};
  std::vector<Entry> sorted_;
  std::vector<std::uint32_t> byRecord_;
};

}  // namespace reg
