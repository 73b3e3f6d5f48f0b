#pragma once
// Finding a tracker in the register's main table: the rows whose text
// fields (serial number, phone number and the others) contain a text,
// letters of either case alike, Cyrillic ones included.

#include <functional>
#include <string_view>
#include <vector>

#include "DbfTable.h"

namespace reg {

// What a search for a text looks for, made once for the text (Windows-1251).
class RowMatcher {
 public:
  RowMatcher(const DbfTable& table, std::string_view text);
  bool Empty() const { return needle_.empty(); }
  // Tells hit each record of a run of whole records that holds the text in
  // one of its text fields, by its place in the run, in order, until hit
  // returns false. Deleted records hold nothing.
  void Each(std::string_view records, const std::function<bool(int)>& hit) const;

 private:
  bool InTextField(std::size_t at) const;
  // Whether the text stands at `at` (its first letter matched), in a text
  // field of a record that is not deleted.
  bool HoldsAt(std::string_view records, std::size_t at) const;

  std::size_t length_ = 0;
  std::string needle_;                                      // folded to small letters
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // the text fields
};

struct Found {
  int row = -1;          // -1: no row holds the text
  bool wrapped = false;  // found only past the table's end (or its start, backwards)
};

// The first row from `from` on (or back from it) whose text fields hold
// the text, `from` itself included when asked; past the end, from the other
// end of the table.
Found FindRow(const DbfTable& table, std::string_view text, int from, bool forward,
              bool includingFrom);
// Every row that holds it, in order.
std::vector<int> FindRows(const DbfTable& table, std::string_view text);

}  // namespace reg
