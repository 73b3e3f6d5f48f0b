#pragma once
// One open table file: its layout, its lock, and its records, read from the
// file when asked (a small cache, never the whole file) and written whole.
//
// A write puts the record on the disk before the header counts it, and when
// any step fails puts back what the file held: a reader, a crash or a full
// disk never finds a counted record that is not whole, nor loses one that
// was there. Only regular files are opened, without ever blocking.

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DbfLayout.h"

namespace reg {

class TableFile {
 public:
  TableFile() = default;
  ~TableFile() { Close(); }
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens path read-write and reads its layout. Throws TableError naming the
  // file when it is not a regular file or not a dBase table.
  void Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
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
  // layout or the file is shorter than the records it counts.
  std::vector<int> ReadRecords();
  int Records() const { return records_; }

  // A record's bytes, from the cache; empty when the file no longer holds it.
  std::string_view Record(int record) const;
  // Visits every record in file order until visit returns false. Records
  // wholly in a hole of a sparse file (zero bytes) are passed over.
  void Scan(const std::function<bool(int record, std::string_view bytes)>& visit);
  // Writes a record in place, or adds it at the end (then the count grows).
  void Write(int record, const std::string& bytes, bool append);
  // What was read is read again from the file.
  void DropCache() const { cacheFirst_ = -1; }

 private:
  struct State {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    std::array<char, kHeaderFixedPart> header{};
    bool operator==(const State& other) const;
  };
  State Current() const;
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  int fd_ = -1;
  Layout layout_;
  int records_ = 0;
  State known_;  // as last read or written here
  mutable std::string cache_;
  mutable int cacheFirst_ = -1, cacheCount_ = 0;
};

}  // namespace reg
