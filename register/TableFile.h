#pragma once
// One open table file: its layout, its lock, and its records, read from the
// file when asked (a small cache, never the whole file) and written whole.
//
// A write puts the record on the disk before the header counts it, and when
// any step fails puts back what the file held: a reader, a crash or a full
// disk never finds a counted record that is not whole, nor loses one that
// was there. Only regular files are opened, without ever blocking.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DbfLayout.h"
#include "FileIo.h"

namespace reg {

class TableFile {
 public:
  TableFile() = default;
  ~TableFile() { Close(); }
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens path read-write (or for reading only: nothing is ever written or
  // locked through it) and reads its layout. Throws TableError naming the
  // file when it is not a regular file or not a dBase table.
  void Open(const std::string& path, bool readOnly = false);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool ReadOnly() const { return readOnly_; }
  const std::string& Path() const { return path_; }
  const Layout& Fields() const { return layout_; }
  void Swap(TableFile& other);

  void Lock(std::chrono::milliseconds wait);
  void Unlock();

  // What the path holds now, compared with the open file.
  enum class AtPath { Same, Replaced, Missing };
  AtPath CheckPath() const;
  // Whether the open file's header, size or time differ from when it was
  // last read or written here.
  bool Changed() const;

  // Reads the header again and the records' deletion flags: the records
  // deleted, in file order. Throws when the header no longer matches the
  // layout or the file is shorter than the records it counts. When the
  // changes since the last read are all in the change log (see NoteChange),
  // only the records they name and the records added are read, the others
  // taken from deletedBefore.
  struct Reading {
    std::vector<int> deleted;
    // Whether only those were read; then changed holds the records the log
    // names among the ones there were before (not the ones added).
    bool partial = false;
    std::vector<int> changed;
  };
  Reading ReadRecords(const std::vector<int>& deletedBefore = {});
  int Records() const { return records_; }

  // A record's bytes, from the cache; empty when the file no longer holds it.
  std::string_view Record(int record) const;
  // Visits every record in file order until visit returns false. Records
  // wholly in a hole of a sparse file (zero bytes) are passed over.
  void Scan(const std::function<bool(int record, std::string_view bytes)>& visit, int from = 0);
  // The same, a run of whole records at a time: the first one's number, and
  // their bytes.
  void ScanChunks(const std::function<bool(int first, std::string_view records)>& visit,
                  int from = 0);
  // Writes a record in place, or adds it at the end (then the count grows).
  void Write(int record, const std::string& bytes, bool append);
  // Puts back what the last Write changed, while the lock taken for it is
  // still held: the other half of a store that failed.
  void UndoWrite();
  // What was read is read again from the file.
  void DropCache() const { cacheFirst_ = -1; }
  // Under the lock, after a writer was cut short: a record past the count
  // (appended, the header not yet told) is cut off, and the end mark put
  // back after the last record counted.
  void TidyEnd();

  // A note of what a writer is about to do across this file and another,
  // kept until it clears it, so that whoever opens the file after a crash
  // in between can finish it. Kept in an extended attribute of the file;
  // where the file system has none (and on Windows), in a hidden file beside
  // it (".NAME.intent"), which is also looked for when the attribute holds
  // none. NoteIntent is on the disk when it returns; it throws
  // TableError when it cannot be kept.
  void NoteIntent(const std::string& text);
  std::optional<std::string> Intent() const;
  void ClearIntent();

 private:
  struct State {
    files::Identity file;
    std::array<char, kHeaderFixedPart> header{};
    bool operator==(const State& other) const;
  };
  // What a write covers, as it was.
  struct Undo {
    std::int64_t offset = 0;
    std::string bytes, header;
    bool appended = false;
    std::int64_t size = 0;
    int records = 0;
  };
  bool PutBack(const Undo& undo);
  // Every write here is noted beside the file, in an extended attribute
  // that no dBase reader sees: how many changes were noted, and the records
  // of the last ones. A view of the table in another program then reads the
  // records named rather than every record. A change by a program that
  // notes nothing leaves the count as it was, and the next read is whole;
  // one made between two of ours is found by the next of ours: the file's
  // time and size are noted with each change, and when they are not as the
  // last change left them, the count jumps past what the log can name, so
  // that every view reads every record once. (A write of the same size in
  // the same tick of the file system's clock as ours is not told apart.)
  struct ChangeLog {
    bool known = false;
    std::uint64_t sequence = 0;
    std::string stamp;         // the file's time and size after the last change noted
    std::vector<int> records;  // oldest first
  };
  static constexpr const char* kChangeLogAttribute = "user.vad-orador.changes";
  static constexpr std::size_t kChangeLogRecords = 64, kChangeLogBytes = 1024;
  static constexpr std::uint64_t kNoSequence = ~std::uint64_t{0};
  ChangeLog ReadChangeLog() const;
  // before: the file as it was before the change.
  void NoteChange(int record, const State& before);
  static std::string Stamp(const State& state);
  static constexpr const char* kIntentAttribute = "user.vad-orador.intent";
  static constexpr std::size_t kIntentBytes = 256;
  std::string IntentFile() const;
  // Whether an intent was kept beside the file, or found there.
  mutable bool intentBeside_ = false;
  State Current() const;
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  int fd_ = -1;
  bool readOnly_ = false;
  Layout layout_;
  int records_ = 0;
  State known_;  // as last read or written here
  std::optional<Undo> undo_;
  std::uint64_t sequence_ = kNoSequence;  // the change log's count as last read
  mutable std::string cache_;
  mutable int cacheFirst_ = -1, cacheCount_ = 0;
};

}  // namespace reg
