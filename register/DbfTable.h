#pragma once
// A dBase table with the cursor operations the register needs.
//
// Files are dBase III+ with the Windows-1251 language driver. Several
// programs, on several machines sharing the folder, may write the same
// table: every write takes the table's lock, checks that the file it has
// open is still the one at the path (and opens the new one when it was
// replaced), reads the file's header again, and is on disk (record first,
// then the record count) before it returns. Rows are read from the file as
// they are asked for. Deleted rows are skipped by the cursor and by the
// view, as dBase software does. A file that is not a sound dBase table is
// never written to.

#include <sys/types.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DbfLayout.h"
#include "LiveRows.h"
#include "TableFile.h"

namespace reg {

class DbfTable {
 public:
  DbfTable() = default;
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Name and folder; only while closed. A name without "." means the file
  // of that name with ".DBF" added; an empty folder is the current one.
  void SetTableName(std::string name);
  void SetDirectory(std::string directory);
  const std::string& TableName() const { return name_; }
  const std::string& Directory() const { return directory_; }
  // The file the table stands for: the one file in the folder with its name
  // in any letter case, else the name as given.
  std::string FilePath() const;
  // The fields a file must give the type and width here to be opened (the
  // file may have others); checked at every open and every reopen.
  void SetRequiredFields(std::vector<FieldDef> fields) { required_ = std::move(fields); }

  // Throws, as Open and Create do, when several files carry the name in
  // different letter case.
  bool Exists() const;
  bool Active() const { return file_.IsOpen(); }
  // How many times a file was opened for the table: grows when the file at
  // the path was replaced and opened again.
  unsigned Openings() const { return openings_; }
  // Read-only: for reading alone; the table is then never locked or written.
  void Open(bool readOnly = false);
  void Close();
  // Creates the file, empty, with these fields, and nothing else in its
  // folder; whole or not at all. A file another program made at the same
  // moment is kept (then false). The table stays closed.
  bool Create(const std::vector<FieldDef>& fields);

  // The write lock (see FileLock.h). Nested: the outermost Lock waits for
  // the lock, follows the path to the file now there and reads it again;
  // writes take it themselves. Only for an open table.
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
  // Whether the file, or which file is at the path, changed since it was
  // last read or reported here.
  bool ChangedOnDisk() const;

  // The cursor, over rows that are not deleted.
  void First();
  void Next();
  void Last();
  bool Eof() const;
  // The current row's field as text, trailing blanks removed.
  std::string FieldText(std::string_view field) const;

  // A row as it was shown: the record it is, and its bytes then.
  struct RowImage {
    int record = -1;
    std::string bytes;
  };
  RowImage Image(int row) const;
  // The row that shows the record, or -1 when it is deleted or gone.
  int RowOf(int record) const { return rows_.RowOf(record); }

  // A store in one pass, under the write lock the caller holds: the first
  // record in file order whose field reads text (record -1 when there is
  // none, or the table lacks the field), then that record written with the
  // values given, or a record added with them. The cursor stands on it; the
  // view is told once the lock is let go.
  RowImage FindRecord(std::string_view field, std::string_view text);
  // A field's text in a record's bytes, as FieldText gives it.
  std::string FieldOf(const RowImage& image, std::string_view field) const;
  bool HasField(std::string_view field) const { return file_.Fields().Find(field) >= 0; }
  void WriteRecord(const RowImage& found,
                   const std::vector<std::pair<std::string_view, std::string_view>>& values);

  // Editing: Edit or Insert, then SetField calls, then Post or Cancel.
  // Post refuses to write over a row that changed on disk since it was shown.
  void Edit();
  void Edit(RowImage shown);
  void Insert();
  void SetField(std::string_view field, std::string_view text);
  void SetField(std::string_view field, std::int64_t value);
  void Post();
  // Puts back what the last Post wrote; only while the lock it was posted
  // under is still held (a WriteLock around both).
  void UndoPost();
  void Cancel();
  // Marks the row deleted, unless another program changed or deleted it
  // since it was shown.
  void Delete(const RowImage& shown);
  void Delete() { Delete(Image(row_)); }
  // Reads the file at the path again, staying on the current row.
  void Refresh();

  // Under the lock: what a writer cut short left past the last record (see TableFile).
  void TidyEnd() {
    RequireLock();
    file_.TidyEnd();
  }
  // A writer's intent across this table and another (see TableFile).
  void NoteIntent(const std::string& text);
  std::optional<std::string> Intent() const;
  void ClearIntent();

  // What the register view needs: rows that are not deleted, in file order.
  int RowCount() const { return rows_.Count(); }
  int Row() const { return row_; }
  void GoToRow(int row);
  std::string Text(int row, std::string_view field) const;
  const std::vector<FieldDef>& Fields() const { return file_.Fields().fields; }
  int FieldCount() const { return static_cast<int>(Fields().size()); }
  // Whether the field holds numbers; false for a field the table lacks.
  bool IsNumber(std::string_view field) const;

  // Called after the table has changed: opened, closed, moved, posted.
  void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  // For the observer: which rows changed, when that is known (a read of
  // only what another program's write logged). Then the rows named changed,
  // and every row from shiftedFrom on (a record before them was deleted or
  // restored); rows added or gone are at the end. Otherwise any row may have.
  struct RowChanges {
    bool known = false;
    std::vector<int> rows;
    int shiftedFrom = INT_MAX;
  };
  const RowChanges& Changes() const { return changes_; }
  // What changed in the records, for a look-up built from them: a count
  // that grows with each change, and the records each change touched
  // (written, deleted, added, read again after another program wrote them).
  std::uint64_t ContentVersion() const { return contentVersion_; }
  // The records changed since version, each once; nothing when that is not
  // known (the whole table was read again, or too much has changed since).
  std::optional<std::vector<int>> ChangedSince(std::uint64_t version) const;
  // Visits every record there is, deleted ones too, in file order (see
  // TableFile::Scan), without the lock.
  void ScanRecords(const std::function<bool(int record, std::string_view bytes)>& visit) const;
  // The same, runs of whole records from the record `from` on.
  void ScanRuns(const std::function<bool(int first, std::string_view records)>& visit,
                int from) const;
  int RecordLength() const { return file_.Fields().recordLength; }
  int Records() const { return rows_.Records(); }
  // A record's bytes as they are read, deleted flag included; empty for
  // none. Good until the next read of the table.
  std::string_view RecordBytes(int record) const { return file_.Record(record); }
  int RecordOfRow(int row) const { return rows_.RecordOf(row); }
  // A record's bytes as a row image; record -1 when it is deleted or gone.
  RowImage RecordImage(int record) const;
  // Where a field's text lies in a record's bytes, blanks included.
  std::pair<std::size_t, std::size_t> FieldSpan(std::string_view field) const;

 private:
  enum class State { Browse, Edit, Insert };
  // Which file is at the path: what the view last saw of it.
  struct PathStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    bool operator==(const PathStamp&) const = default;
  };

  std::string FileName() const;  // the name, ".DBF" added when it has no "."
  // The file for the name, and every file in the folder carrying it.
  std::string Resolve(std::vector<std::string>& matches) const;
  std::string ResolvedPath() const;
  void CheckFields(const TableFile& file) const;
  int FieldIndex(std::string_view field) const;
  std::string RawField(std::string_view record, int field) const;
  void RequireOpen() const;
  void RequireLock() const;
  // A field's bytes in a record: the text cut or padded to its width, a
  // number right-aligned; throws TableError for a number that is none or
  // does not fit.
  std::string FieldBytes(const FieldDef& def, std::string_view text) const;
  PathStamp Stamp() const;
  // Reads which records are deleted; a damaged file leaves no rows and is
  // not written until it is sound again.
  TableFile::Reading ReadRows();
  RowChanges ChangesSince(const std::vector<int>& deletedBefore, int recordsBefore,
                          const std::vector<int>& changedRecords) const;
  // Opens the file now at the path in place of the open one.
  void Reopen(bool lock);
  void StayOnRecord(int record);
  int CurrentRecord() const { return Eof() ? -1 : rows_.RecordOf(row_); }
  // Whether the record on disk is still as shown; if not, reads the file again.
  bool StandsOnDisk(const RowImage& shown);
  [[noreturn]] void ChangedByOthers(const char* outcome);
  void Notify();
  void Notify(RowChanges changes);

  std::string name_, directory_;
  std::vector<FieldDef> required_;
  TableFile file_;
  LiveRows rows_;
  std::string damage_;  // why the open file may not be written now
  PathStamp seen_;
  unsigned openings_ = 0;
  int row_ = 0;  // cursor into the rows; RowCount() is the end
  State state_ = State::Browse;
  RowImage editing_;
  std::vector<std::pair<std::string, std::string>> pending_;  // field, value as written
  int locks_ = 0;
  bool toldAfterUnlock_ = false;  // the view is told when the lock is let go
  std::chrono::milliseconds lockWait_{5000};
  std::function<void()> observer_;
  RowChanges changes_;  // while the observer is called
  // A change to the records: record -1 for every one.
  void ContentChanged(int record);
  std::uint64_t contentVersion_ = 0;
  // The last changes, by version; the oldest are let go.
  std::deque<std::pair<std::uint64_t, int>> journal_;
  static constexpr std::size_t kJournalLength = 4096;
};

}  // namespace reg
