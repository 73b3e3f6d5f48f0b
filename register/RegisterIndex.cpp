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
  return hash == 0 ? 1 : hash;
}

}  // namespace

const char* RegisterIndex::FieldName(Key key) {
  return key == kSerial ? "SERNUM" : "TELNUM";
}

std::array<std::uint32_t, RegisterIndex::kKeys> RegisterIndex::HashesOf(
    std::string_view bytes) const {
  std::array<std::uint32_t, kKeys> hashes{};
  if (bytes.empty() || bytes[0] == kDeletedFlag) return hashes;
  for (int key = 0; key < kKeys; ++key) {
    if (!present_[key]) continue;
    const auto [offset, width] = spans_[key];
    if (offset + width > bytes.size()) continue;
    const std::string_view text = Trimmed(bytes.substr(offset, width));
    if (!text.empty()) hashes[key] = Hash(text);
  }
  return hashes;
}

void RegisterIndex::Build() {
  for (int key = 0; key < kKeys; ++key) {
    present_[key] = table_.HasField(FieldName(static_cast<Key>(key)));
    if (present_[key]) spans_[key] = table_.FieldSpan(FieldName(static_cast<Key>(key)));
    sorted_[key].clear();
  }
  byRecord_.clear();
  table_.ScanRecords([this](int record, std::string_view bytes) {
    if (byRecord_.size() <= static_cast<std::size_t>(record)) byRecord_.resize(record + 1);
    byRecord_[record] = HashesOf(bytes);
    for (int key = 0; key < kKeys; ++key) {
      if (byRecord_[record][key] != 0) sorted_[key].push_back({byRecord_[record][key], record});
    }
    return true;
  });
  for (std::vector<Entry>& entries : sorted_) std::sort(entries.begin(), entries.end());
}

void RegisterIndex::Put(int record, const std::array<std::uint32_t, kKeys>& hashes) {
  if (byRecord_.size() <= static_cast<std::size_t>(record)) byRecord_.resize(record + 1);
  for (int key = 0; key < kKeys; ++key) {
    std::vector<Entry>& entries = sorted_[key];
    const std::uint32_t old = byRecord_[record][key];
    if (old == hashes[key]) continue;
    const Entry entry{hashes[key], record};
    auto from = entries.end();
    if (old != 0) {
      from = std::lower_bound(entries.begin(), entries.end(), Entry{old, record});
      if (from != entries.end() && *from != Entry{old, record}) from = entries.end();
    }
    if (hashes[key] == 0) {
      if (from != entries.end()) entries.erase(from);
    } else if (from == entries.end()) {
      entries.insert(std::lower_bound(entries.begin(), entries.end(), entry), entry);
    } else {
      // Moved within the entries: only those between its two places shift.
      const auto to = std::lower_bound(entries.begin(), entries.end(), entry);
      if (to > from) {
        std::rotate(from, from + 1, to);
        *(to - 1) = entry;
      } else {
        std::rotate(to, from, from + 1);
        *to = entry;
      }
    }
  }
  byRecord_[record] = hashes;
}

void RegisterIndex::Bring() {
  if (!table_.Active()) {
    built_ = false;
    return;
  }
  const std::optional<std::vector<int>> changed =
      built_ ? table_.ChangedSince(version_) : std::nullopt;
  // Many changes at once cost more one by one than read whole.
  if (!changed || changed->size() > byRecord_.size() / 16 + 64) {
    Build();
  } else {
    for (const int record : *changed) {
      const DbfTable::RowImage image = table_.RecordImage(record);
      Put(record, HashesOf(image.bytes));
    }
  }
  built_ = true;
  version_ = table_.ContentVersion();
}

std::vector<int> RegisterIndex::Records(Key key, std::string_view text) {
  std::vector<int> records;
  text = Trimmed(text);
  if (text.empty()) return records;
  Bring();
  if (!built_ || !present_[key]) return records;
  const std::uint32_t hash = Hash(text);
  const std::vector<Entry>& entries = sorted_[key];
  for (auto at = std::lower_bound(entries.begin(), entries.end(), Entry{hash, INT32_MIN});
       at != entries.end() && at->hash == hash; ++at) {
    // The hash only points: the record itself says.
    const DbfTable::RowImage image = table_.RecordImage(at->record);
    if (image.record >= 0 &&
        Trimmed(std::string_view(image.bytes).substr(spans_[key].first, spans_[key].second)) ==
            text) {
      records.push_back(at->record);
    }
  }
  return records;
}

}  // namespace reg
