#pragma once
// The register: a main table with one row of settings per tracker and a
// short table of serial numbers and server passwords beside it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DbfTable.h"
#include "LockReach.h"
#include "RegisterIndex.h"
#include "Settings.h"

namespace reg {

const std::vector<FieldDef>& MainTableFields();
const std::vector<FieldDef>& ShortTableFields();

// The tables a register path names. "/" separates folders.
struct RegisterNames {
  std::string directory;  // up to and including the last "/"; empty: current folder
  std::string mainName;   // the part after it, ".dbf" added when it has no "."
  std::string shortName;  // mainName up to its last ".", with "-srv"
};
RegisterNames NamesFor(std::string_view path);

// The first recent entry that is the path, ASCII letters compared without
// regard to case and every other character exactly; -1 when none is.
int FindRecent(const std::vector<std::string>& entries, std::string_view path);

using ::TrackerRow;

// Another tracker's row that holds a phone number.
struct PhoneHolder {
  std::string serial;
  int row;  // in the grid, from 1
  bool operator==(const PhoneHolder&) const = default;
};

// The holders as the messages name them, in UTF-8: "00999 (строка 2), ...".
std::string HolderList(const std::vector<PhoneHolder>& holders);

// What a store found under its lock.
struct StoreResult {
  // The rows of other serial numbers that held the row's phone number (it
  // is stored all the same).
  std::vector<PhoneHolder> phoneHeldBy;
  // The tracker's row as it was; nothing for a tracker new to the register.
  std::optional<TrackerRow> previous;
};

// The register as the window, its view and the companion use it: both
// tables, opened, locked and written together. A store changes both tables
// or neither.
class Register {
 public:
  Register();
  explicit Register(std::string_view path) : Register() { SetPath(path); }
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  // Closes both tables and names them after the register path.
  void SetPath(std::string_view path);
  // Whether either table's file exists. Throws when a name is carried by
  // several files in different letter case.
  bool Exists() const;
  // Opens both tables, creating a missing file empty, and finishes a store
  // that a crash cut short between them. Throws TableError naming the
  // table that failed; a failure on the main table leaves the short one
  // unopened.
  void Open();
  // The grid's own changes to the main table (the short one is the store's
  // alone): the row the installer chose, as it stood, rewritten or deleted
  // under the table's lock and never another; the indexes follow them as
  // they follow a store. Throw TableError naming the file.
  void EditRow(const DbfTable::RowImage& shown,
               const std::vector<std::pair<const char*, std::string>>& values);
  void DeleteRow(const DbfTable::RowImage& shown);
  // Opens the main table for reading alone: nothing is created, written or
  // locked, and a store cut short is left to the next writer. Throws
  // TableError when it is missing or cannot be read.
  void OpenForReading();
  void Close();
  // Rewrites the tracker's row, the first with its serial number in file
  // order, or adds one, in both tables; afterwards each stands on it. A
  // register with neither table open stores nothing. With only one open
  // (the other could not be), the other is opened again first, and when it
  // still cannot be, nothing is stored and TableError says so; when either
  // write fails, the other is put back and TableError says nothing was
  // recorded.
  StoreResult Store(const TrackerRow& row);

  // The rows of serial numbers other than serial that hold the phone number
  // (none for an empty one), from the main table's index; nothing when the
  // register is not open.
  std::vector<PhoneHolder> PhoneHeldBy(std::string_view phone, std::string_view serial);

  // Where the main table's locks reach (its folder's, before it exists).
  LockReach JudgeLockReach() const;
  // That, said for the installer; empty when the locks reach every writer.
  std::string DescribeLockReach(const LockReach& reach) const;

  DbfTable& Main() { return main_; }
  DbfTable& Short() { return short_; }

 private:
  void OpenShort();
  // Under both locks: completes the short table from the main table when a
  // store here or at another workstation was cut short between the two.
  void FinishInterruptedStore();
  // Why the short table is not open, and what that means (outcome).
  TableError ShortTableFailure(const std::string& outcome) const;
  // PhoneHeldBy, from the index as the table was last read.
  std::vector<PhoneHolder> Holders(std::string_view phone, std::string_view serial);

  DbfTable main_, short_;
  std::string shortFailure_;  // why the short table could not be opened
  RegisterIndex phoneIndex_{main_, "TELNUM"};
  // Where each tracker's row is, in each table: a store reads no table whole.
  RegisterIndex mainSerials_{main_, "SERNUM"}, shortSerials_{short_, "SERNUM"};
};

}  // namespace reg
