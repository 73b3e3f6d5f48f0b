#pragma once
// The rows of a table as dBase software shows them: its records in file
// order, less the deleted ones. Only the deleted records are kept, so that
// the memory does not grow with the table.

#include <algorithm>
#include <vector>

namespace reg {

class LiveRows {
 public:
  void Reset(int records, std::vector<int> deleted) {
    records_ = records;
    deleted_ = std::move(deleted);
  }
  int Count() const { return records_ - static_cast<int>(deleted_.size()); }
  int Records() const { return records_; }
  const std::vector<int>& Deleted() const { return deleted_; }

  // The record shown in a row, 0 <= row < Count().
  int RecordOf(int row) const {
    // Row r comes after the i-th deleted record d exactly when d - i <= r.
    int low = 0, high = static_cast<int>(deleted_.size());
    while (low < high) {
      const int middle = (low + high) / 2;
      if (deleted_[static_cast<std::size_t>(middle)] - middle <= row) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return row + low;
  }
  // The row of the first record that is not deleted from record on.
  int RowFrom(int record) const {
    return record - static_cast<int>(std::lower_bound(deleted_.begin(), deleted_.end(), record) -
                                     deleted_.begin());
  }
  // The row that shows record, or -1 when it is deleted or gone.
  int RowOf(int record) const {
    if (record < 0 || record >= records_ ||
        std::binary_search(deleted_.begin(), deleted_.end(), record)) {
      return -1;
    }
    return RowFrom(record);
  }

  void Append() { ++records_; }
  void MarkDeleted(int record) {
    const auto at = std::lower_bound(deleted_.begin(), deleted_.end(), record);
    if (at == deleted_.end() || *at != record) deleted_.insert(at, record);
  }

 private:
  int records_ = 0;
  std::vector<int> deleted_;  // in file order
};

}  // namespace reg
