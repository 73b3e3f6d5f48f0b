/*
 * Searches the table's raw record bytes for a text without regard to case, instead of reading it
 * field by field. RowMatcher folds the text once and notes where the character fields lie; Each
 * then lets NextPair pick likely places and HoldsAt confirm them. FindRow and FindRows feed it the
 * runs of records that ScanRuns hands out, and turn the record numbers it reports into rows.
 */
#include "RegisterFind.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace reg {
namespace {

// Windows-1251 capitals to small letters: Latin, Cyrillic, Ё.
constexpr std::array<unsigned char, 256> kFolded = [] {
  std::array<unsigned char, 256> folded{};
  for (int c = 0; c < 256; ++c) folded[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c)
    folded[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c)
    folded[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
  // Ё lies outside the block above and 16 below its small letter, not 32.
  folded[0xA8] = 0xB8;
  return folded;
}();

char Fold(char c) {
  return static_cast<char>(kFolded[static_cast<unsigned char>(c)]);
}

// The other case of a small letter, or the byte itself.
char Unfolded(char c) {
  // At most one other byte folds to c, so the first found is the only one: 'a' gives 'A', while
  // '5' has none and comes back itself.
  for (int other = 0; other < 256; ++other) {
    if (other != static_cast<unsigned char>(c) &&
        kFolded[static_cast<std::size_t>(other)] == static_cast<unsigned char>(c)) {
      return static_cast<char>(other);
    }
  }
  return c;
}

}  // namespace

RowMatcher::RowMatcher(const DbfTable& table, std::string_view text) {
  for (const char c : text) needle_ += Fold(c);
  if (needle_.empty()) return;
  length_ = static_cast<std::size_t>(table.RecordLength());
  for (const FieldDef& field : table.Fields()) {
    // Other field types are left out, so digits in a numeric field are not found.
    if (field.type == 'C') spans_.push_back(table.FieldSpan(field.name));
  }
}

bool RowMatcher::InTextField(std::size_t at) const {
  for (const auto& [offset, width] : spans_) {
    // The whole text must lie in one field, never run on into the next: with offset 1, width 10
    // and 3 letters, at may be 1 to 8.
    if (at >= offset && at + needle_.size() <= offset + width) return true;
  }
  return false;
}

bool RowMatcher::HoldsAt(std::string_view records, std::size_t at) const {
  // Rounds down to the record's first byte, its deletion flag: with length 50, place 120 is in the
  // record at 100. This holds only if records begins at a record's start.
  const std::size_t record = at / length_ * length_;
  if (records[record] == kDeletedFlag || at + needle_.size() > record + length_ ||
      !InTextField(at - record)) {
    return false;
  }
  // Starts at 1 because NextPair has already matched the first byte in either case.
  for (std::size_t i = 1; i < needle_.size(); ++i) {
    if (Fold(records[at + i]) != needle_[i]) return false;
  }
  return true;
}

namespace {

// The next place from `at` on where byte a or b stands and, `last` bytes
// on, byte c or d; size when there is none.
std::size_t NextPair(const char* base, std::size_t at, std::size_t size, std::size_t last, char a,
                     char b, char c, char d) {
#ifdef __SSE2__
  // Sixteen places at a time: the bulk of the table is passed over here.
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c),
                vd = _mm_set1_epi8(d);
  // The second load reads up to byte at + last + 15, so the bound keeps it inside the data.
  for (; at + last + 16 <= size; at += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + last));
    const __m128i both =
        _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(head, va), _mm_cmpeq_epi8(head, vb)),
                      _mm_or_si128(_mm_cmpeq_epi8(tail, vc), _mm_cmpeq_epi8(tail, vd)));
    // The lowest set bit is the earliest place: a mask of binary 1000 gives at + 3.
    if (const int mask = _mm_movemask_epi8(both); mask != 0) return at + __builtin_ctz(mask);
  }
#endif
  // Finishes the places too few for a block of sixteen, or does the whole search without SSE2.
  for (; at + last < size; ++at) {
    if ((base[at] == a || base[at] == b) && (base[at + last] == c || base[at + last] == d)) {
      return at;
    }
  }
  return size;
}

}  // namespace

void RowMatcher::Each(std::string_view records, const std::function<bool(int)>& hit) const {
  if (needle_.empty() || length_ == 0 || records.size() < needle_.size()) return;
  const std::size_t last = needle_.size() - 1;
  const char first = needle_[0], firstOther = Unfolded(first);
  const char end = needle_[last], endOther = Unfolded(end);
  // Places come in rising order, so remembering one record is enough to report each once, however
  // often it holds the text.
  int lastHit = -1;
  // A place where the text's first and last letters both stand (in either
  // case) is looked at closely.
  for (std::size_t at = 0; (at = NextPair(records.data(), at, records.size(), last, first,
                                          firstOther, end, endOther)) < records.size();
       ++at) {
    const int record = static_cast<int>(at / length_);
    if (record == lastHit || !HoldsAt(records, at)) continue;
    lastHit = record;
    if (!hit(record)) return;
  }
}

Found FindRow(const DbfTable& table, std::string_view text, int from, bool forward,
              bool includingFrom) {
  const int rows = table.RowCount();
  const RowMatcher matcher(table, text);
  if (!table.Active() || rows == 0 || matcher.Empty()) return {};
  from = std::clamp(from, 0, rows - 1);
  // The search runs over record numbers, which count deleted records too, so the row is converted
  // first and the result converted back at the end.
  const int start = table.RecordOfRow(from);
  // The records from `from` on (forward), or up to it (backward), first;
  // then round the end, the rest.
  auto search = [&](int first, int end, bool keepLast) {
    int found = -1;
    table.ScanRuns(
        [&](int run, std::string_view records) {
          if (run >= end) return false;
          matcher.Each(records, [&](int i) {
            const int record = run + i;
            // A hit before first is passed over and the scan goes on; one at end or later stops
            // it.
            if (record < first || record >= end) return record < end;
            found = record;
            return keepLast;
          });
          // Forward, the first hit ends the scan. Backward, the scan still runs forward, so it
          // must go on to end for the last hit to remain in found.
          return found < 0 || keepLast;
        },
        first);
    return found;
  };
  const int records = table.Records();
  int record = -1;
  bool wrapped = false;
  if (forward) {
    record = search(includingFrom ? start : start + 1, records, false);
    if (record < 0) {
      // Without includingFrom the starting record is tried last: from 2 of 5 records the order is
      // 3, 4, then 0, 1, 2. A sole match there is found again, as wrapped.
      record = search(0, includingFrom ? start : start + 1, false);
      wrapped = record >= 0;
    }
  } else {
    record = search(0, includingFrom ? start + 1 : start, true);
    if (record < 0) {
      // The mirror case: from 2 of 5 the order is 1, 0, then 4, 3, 2.
      record = search(includingFrom ? start + 1 : start, records, true);
      wrapped = record >= 0;
    }
  }
  return record < 0 ? Found{} : Found{table.RowOf(record), wrapped};
}

std::vector<int> FindRows(const DbfTable& table, std::string_view text) {
  std::vector<int> rows;
  const RowMatcher matcher(table, text);
  if (!table.Active() || matcher.Empty()) return rows;
  table.ScanRuns(
      [&](int run, std::string_view records) {
        matcher.Each(records, [&](int i) {
          // i counts from the run's first record, so run 400 and i 3 mean record 403. Rows come
          // out in file order.
          rows.push_back(table.RowOf(run + i));
          return true;
        });
        return true;
      },
      0);
  return rows;
}

}  // namespace reg
