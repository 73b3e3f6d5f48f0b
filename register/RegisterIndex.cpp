/*
 * Finds the records holding a text in one field by binary search over pairs of hash and record
 * number kept sorted, beside a second array that gives each record's present hash. A look-up first
 * brings both up to date with the table, by a full rebuild or by single changes, then compares the
 * records themselves, since different texts may share a hash. The two arrays must change together:
 * a record's old hash is what locates its pair.
 */
#include "RegisterIndex.h"

#include <algorithm>

namespace reg {
namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// FNV-1a; 0 is kept for "nothing".
std::uint32_t Hash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // A text that hashes to 0 gets 1 instead; sharing 1 with another text does no harm, since
  // Records compares the texts.
  return hash == 0 ? 1 : hash;
}

}  // namespace

std::uint32_t RegisterIndex::HashOf(std::string_view bytes) const {
  if (!present_ || bytes.empty() || bytes[0] == kDeletedFlag) return 0;
  const auto [offset, width] = span_;
  if (offset + width > bytes.size()) return 0;
  const std::string_view text = Trimmed(bytes.substr(offset, width));
  return text.empty() ? 0 : Hash(text);
}

void RegisterIndex::Build() {
  present_ = table_.HasField(field_);
  if (present_) span_ = table_.FieldSpan(field_);
  sorted_.clear();
  byRecord_.clear();
  table_.ScanRecords([this](int record, std::string_view bytes) {
    if (byRecord_.size() <= static_cast<std::size_t>(record)) byRecord_.resize(record + 1);
    byRecord_[record] = HashOf(bytes);
    if (byRecord_[record] != 0) sorted_.push_back({byRecord_[record], record});
    return true;
  });
  std::sort(sorted_.begin(), sorted_.end());
}

void RegisterIndex::Put(int record, std::uint32_t hash) {
  if (byRecord_.size() <= static_cast<std::size_t>(record)) byRecord_.resize(record + 1);
  const std::uint32_t old = byRecord_[record];
  if (old == hash) return;
  byRecord_[record] = hash;
  const Entry entry{hash, record};
  auto from = sorted_.end();
  if (old != 0) {
    from = std::lower_bound(sorted_.begin(), sorted_.end(), Entry{old, record});
    if (from != sorted_.end() && *from != Entry{old, record}) from = sorted_.end();
  }
  if (hash == 0) {
    if (from != sorted_.end()) sorted_.erase(from);
  } else if (from == sorted_.end()) {
    sorted_.insert(std::lower_bound(sorted_.begin(), sorted_.end(), entry), entry);
  } else {
    // Moved within the entries: only those between its two places shift.
    const auto to = std::lower_bound(sorted_.begin(), sorted_.end(), entry);
    // With hashes 10, 20, 30, 40, changing 10 to 35 makes to point at 40: the rotation gives 20,
    // 30, 10, 40, and the slot before to takes 35.
    if (to > from) {
      std::rotate(from, from + 1, to);
      *(to - 1) = entry;
    } else {
      std::rotate(to, from, from + 1);
      *to = entry;
    }
  }
}

void RegisterIndex::Bring() {
  if (!table_.Active()) {
    // Forgetting the index here makes the next look-up in an open table rebuild it whole.
    built_ = false;
    return;
  }
  const std::optional<std::vector<int>> changed =
      built_ ? table_.ChangedSince(version_) : std::nullopt;
  // Many changes at once cost more one by one than read whole.
  if (!changed || changed->size() > byRecord_.size() / 16 + 64) {
    Build();
  } else {
    for (const int record : *changed) Put(record, HashOf(table_.RecordImage(record).bytes));
  }
  built_ = true;
  version_ = table_.ContentVersion();
}

std::vector<int> RegisterIndex::Records(std::string_view text) {
  std::vector<int> records;
  text = Trimmed(text);
  if (text.empty()) return records;
  Bring();
  if (!built_ || !present_) return records;
  const std::uint32_t hash = Hash(text);
  // INT32_MIN sorts before any record number, so the walk starts at the first entry of this hash
  // and meets equal hashes in record order.
  for (auto at = std::lower_bound(sorted_.begin(), sorted_.end(), Entry{hash, INT32_MIN});
       at != sorted_.end() && at->hash == hash; ++at) {
    // The hash only points: the record itself says.
    const DbfTable::RowImage image = table_.RecordImage(at->record);
    if (image.record >= 0 &&
        Trimmed(std::string_view(image.bytes).substr(span_.first, span_.second)) == text) {
      records.push_back(at->record);
    }
  }
  return records;
}

}  // namespace reg
