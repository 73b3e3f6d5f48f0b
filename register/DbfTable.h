#pragma once
// A dBase table with the cursor operations the register needs, on shapelib.
//
// Files are dBase III+ with the Windows-1251 language driver. Every post is on
// disk (record and record count) before it returns. Deleted rows are skipped
// by the cursor and by the view, as dBase software does. A file that is not a
// sound dBase table is never written to.

#include <shapefil.h>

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
  bool Active() const { return handle_ != nullptr; }
  void Open();
  void Close();
  // Creates the file, empty, with these fields. The table stays closed.
  void Create(const std::vector<FieldDef>& fields);

  // The cursor, over rows that are not deleted.
  void First();
  void Next();
  void Last();
  bool Eof() const;
  // The current row's field as text, trailing blanks removed.
  std::string FieldText(std::string_view field) const;

  // Editing: Edit or Insert, then SetField calls, then Post or Cancel.
  void Edit();
  void Insert();
  void SetField(std::string_view field, std::string_view text);
  void SetField(std::string_view field, std::int64_t value);
  void Post();
  void Cancel();
  // Marks the current row deleted.
  void Delete();
  // Reads the file again.
  void Refresh();

  // What the register view needs: rows that are not deleted, in file order.
  int RowCount() const { return static_cast<int>(live_.size()); }
  int Row() const { return row_; }
  void GoToRow(int row);
  std::string Text(int row, std::string_view field) const;
  int FieldCount() const { return static_cast<int>(fields_.size()); }

  // While detached, changes are not reported to the view.
  void DisableControls() { ++detached_; }
  void EnableControls();
  // Called after the table has changed: opened, closed, moved, posted.
  void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  enum class State { Browse, Edit, Insert };

  int FieldIndex(std::string_view field) const;
  std::string RawField(int record, int field) const;
  void RequireOpen() const;
  void LoadFile();
  void ReloadRecord(int record);
  void Notify();

  std::string name_, directory_;
  DBFHandle handle_ = nullptr;
  std::vector<FieldDef> fields_;
  std::vector<int> offsets_;
  std::string bytes_;      // the whole file as last read or written
  std::vector<int> live_;  // records that are not deleted
  int headerLength_ = 0, recordLength_ = 0;
  int row_ = 0;  // cursor into live_; RowCount() is the end
  State state_ = State::Browse;
  std::vector<std::pair<int, std::string>> pending_;  // field, value (formatted)
  int detached_ = 0;
  std::function<void()> observer_;
};

}  // namespace reg
