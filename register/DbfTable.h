#pragma once
// A dBase table with the cursor operations the register needs.
//
// Files are dBase III+ with the Windows-1251 language driver; shapelib makes
// new files and reads the field layout. Several programs, on several
// machines sharing the folder, may write the same table: every write takes
// the table's lock, reads the file again, and is on disk (record first, then
// the record count) before it returns. A write that fails leaves the file as
// it was. Deleted rows are skipped by the cursor and by the view, as dBase
// software does. A file that is not a sound dBase table is never written to.

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FieldDef {
  std::string name;
  char type;  // 'C' character, 'N' integer
  int width;  // character fields; integers are 11 wide
};

class DbfTable {
 public:
  DbfTable() = default;
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Name and folder; only while closed. A name without "." means the file
  // of that name with ".DBF" added; an empty folder is the current one.
  void SetTableName(std::string name);
  void SetDirectory(std::string directory);
  const std::string& TableName() const { return name_; }
  // The file the table stands for. When that exact file is missing but one
  // file in the folder has the same name in other letter case, that one.
  std::string FilePath() const;

  bool Exists() const;
  bool Active() const { return fd_ >= 0; }
  void Open();
  void Close();
  // Creates the file, empty, with these fields, and nothing else in its
  // folder. A create that fails leaves no file. The table stays closed.
  void Create(const std::vector<FieldDef>& fields);

  // The write lock, shared with every program that follows the Clipper
  // convention (one byte at 1,000,000,000 for the header, the bytes after it
  // for the records). Nested: the outermost Lock waits for the lock and reads
  // the file again; writes take it themselves. Only for an open table.
  void Lock();
  void Unlock();
  class WriteLock {
   public:
    explicit WriteLock(DbfTable& table) : table_(table) { table_.Lock(); }
    ~WriteLock() { table_.Unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

   private:
    DbfTable& table_;
  };
  // How long Lock waits for another program before it gives up.
  void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  // Whether another program has written the file since it was last read here.
  bool ChangedOnDisk() const;

  // The cursor, over rows that are not deleted.
  void First();
  void Next();
  void Last();
  bool Eof() const;
  // The current row's field as text, trailing blanks removed.
  std::string FieldText(std::string_view field) const;

  // Editing: Edit or Insert, then SetField calls, then Post or Cancel.
  // Post refuses to write over a row that changed on disk since Edit.
  void Edit();
  // A row as it was shown: the record it is, and its bytes then.
  struct RowImage {
    int record = -1;
    std::string bytes;
  };
  RowImage Image(int row) const;
  // The row that shows the record, or -1 when it is deleted or gone.
  int RowOf(int record) const;
  // Edits the row that the image shows, wherever it is now.
  void Edit(RowImage shown);
  void Insert();
  void SetField(std::string_view field, std::string_view text);
  void SetField(std::string_view field, std::int64_t value);
  void Post();
  void Cancel();
  // Marks the current row deleted, unless another program changed or
  // deleted it since this table read it.
  void Delete();
  // Reads the file again, staying on the current row.
  void Refresh();

  // What the register view needs: rows that are not deleted, in file order.
  int RowCount() const { return static_cast<int>(live_.size()); }
  int Row() const { return row_; }
  void GoToRow(int row);
  std::string Text(int row, std::string_view field) const;
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Whether the field holds integers; false for a field the table lacks.
  bool IsNumber(std::string_view field) const;

  // While detached, changes are not reported to the view.
  void DisableControls() { ++detached_; }
  void EnableControls();
  // Called after the table has changed: opened, closed, moved, posted.
  void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  enum class State { Browse, Edit, Insert };

  std::string FileName() const;                 // the name, ".DBF" added when it has no "."
  int FindField(std::string_view field) const;  // -1 when missing
  int FieldIndex(std::string_view field) const;
  std::string RawField(int record, int field) const;
  std::string RecordBytes(int record) const;
  void RequireOpen() const;
  void ReadLayout();
  void ReadFile();
  void StayOnRecord(int record);
  // Whether the record on disk is still as shown; if not, reads the file again.
  bool StandsOnDisk(const RowImage& shown);
  void WriteRecord(int record, const std::string& bytes, bool append);
  void Notify();
  [[noreturn]] void Fail(const std::string& what) const;

  std::string name_, directory_;
  std::string path_;  // the open file
  int fd_ = -1;
  std::vector<FieldDef> fields_;
  std::vector<int> offsets_;  // from the record's start, past the deletion flag
  std::string bytes_;         // header and records as last read or written
  std::vector<int> live_;     // records that are not deleted
  int headerLength_ = 0, recordLength_ = 0, records_ = 0;
  struct timespec modified_ {};  // the file's time when last read or written here
  off_t size_ = 0;
  int row_ = 0;  // cursor into live_; RowCount() is the end
  State state_ = State::Browse;
  RowImage editing_;
  std::vector<std::pair<int, std::string>> pending_;  // field, value (formatted)
  int locks_ = 0;
  std::chrono::milliseconds lockWait_{5000};
  int detached_ = 0;
  std::function<void()> observer_;
};

}  // namespace reg
