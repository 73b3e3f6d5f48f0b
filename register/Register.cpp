#include "Register.h"

#include <cstdio>

#include "Cp1251.h"
#include "FileIo.h"
#include "Settings.h"

namespace reg {

// The fields of the settings' columns: every one, or the short table's.
static std::vector<FieldDef> FieldsOf(bool shortTable) {
  std::vector<FieldDef> fields;
  for (const tracker::Setting* setting : tracker::kColumns) {
    const tracker::Column& column = setting->column;
    if (!shortTable || column.inShortTable)
      fields.push_back({column.name, column.type, column.width});
  }
  return fields;
}

const std::vector<FieldDef>& MainTableFields() {
  static const std::vector<FieldDef> fields = FieldsOf(false);
  return fields;
}

const std::vector<FieldDef>& ShortTableFields() {
  static const std::vector<FieldDef> fields = FieldsOf(true);
  return fields;
}

RegisterNames NamesFor(std::string_view path) {
  const std::size_t slash = path.find_last_of(files::kPathSeparators);
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  RegisterNames names;
  names.directory = std::string(path.substr(0, nameStart));
  names.mainName = std::string(path.substr(nameStart));
  if (names.mainName.find('.') == std::string::npos) names.mainName += ".dbf";
  names.shortName = names.mainName.substr(0, names.mainName.rfind('.')) + "-srv";
  return names;
}

static char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

int FindRecent(const std::vector<std::string>& entries, std::string_view path) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    if (entry.size() != path.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < entry.size() && same; ++k) {
      same = AsciiLower(entry[k]) == AsciiLower(path[k]);
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// Opens the table, making its file first when it is missing; whether it was
// made here. A file made here that then cannot be opened (a folder whose
// file system opens nothing for writing) is taken away again.
static bool OpenOrCreate(DbfTable& table, const std::vector<FieldDef>& fields) {
  // Unless another workstation just did.
  const bool made = !table.Exists() && table.Create(fields);
  try {
    table.Open();
  } catch (const TableError&) {
    if (made) std::remove(table.FilePath().c_str());
    throw;
  }
  table.Last();
  return made;
}

// Writes the tracker's row, the first with its serial number in file order,
// or adds one, under the table's lock: every column, or only those of the
// short table. The fields added later (the phone number, then the USSD
// code) are set under one guard: a register made before one of them
// existed is written without it and without those after it.
// Gives the record as it was (record -1 for one added). The row is found
// through the table's serial-number index, not by reading the table.
static DbfTable::RowImage StoreIn(DbfTable& table, RegisterIndex& serials, const TrackerRow& row,
                                  bool shortTable) {
  std::vector<std::pair<std::string_view, std::string_view>> values;
  bool laterMissing = false;
  for (std::size_t index = 0; index < tracker::kColumnCount; ++index) {
    const tracker::Column& column = tracker::kColumns[index]->column;
    if (shortTable && !column.inShortTable) continue;
    if (column.addedLater) {
      laterMissing = laterMissing || !table.HasField(column.name);
      if (laterMissing) continue;
    }
    values.emplace_back(column.name, row.values[index]);
  }
  const std::vector<int> records = serials.Records(row["SERNUM"]);
  DbfTable::RowImage found =
      records.empty() ? DbfTable::RowImage{} : table.RecordImage(records.front());
  table.WriteRecord(found, values);
  return found;
}

Register::Register() {
  main_.SetRequiredFields(MainTableFields());
  short_.SetRequiredFields(ShortTableFields());
}

void Register::SetPath(std::string_view path) {
  Close();
  const RegisterNames names = NamesFor(path);
  main_.SetTableName(names.mainName);
  main_.SetDirectory(names.directory);
  short_.SetTableName(names.shortName);
  short_.SetDirectory(names.directory);
}

bool Register::Exists() const {
  return main_.Exists() || short_.Exists();
}

void Register::Open() {
  // Both tables or neither: no main table is made beside a short table
  // that cannot be used, and a main table made here goes again when the
  // short one then cannot be made or opened.
  static const std::string kNotMade = ". Реестр не создан";
  if (!main_.Exists() && short_.Exists()) {
    try {
      OpenShort();
    } catch (const TableError&) {
      throw ShortTableFailure(kNotMade);
    }
  }
  const bool madeMain = OpenOrCreate(main_, MainTableFields());
  try {
    OpenShort();
  } catch (const TableError&) {
    if (!madeMain) throw;
    const std::string made = main_.FilePath();
    main_.Close();
    std::remove(made.c_str());
    throw ShortTableFailure(kNotMade);
  }
  if (!short_.Intent()) return;
  // A store cut short by a crash: finished now, unless another workstation
  // holds the register (then its next store here finishes it).
  try {
    DbfTable::WriteLock mainLock(main_), shortLock(short_);
    FinishInterruptedStore();
  } catch (const TableError&) {
  }
}

TableError Register::ShortTableFailure(const std::string& outcome) const {
  return TableError("Таблица " + short_.TableName() + " реестра не открыта: " + shortFailure_ +
                    outcome);
}

void Register::EditRow(const DbfTable::RowImage& shown,
                       const std::vector<std::pair<const char*, std::string>>& values) {
  main_.Edit(shown);
  try {
    for (const auto& [field, value] : values) main_.SetField(field, value);
    main_.Post();
  } catch (...) {
    main_.Cancel();
    throw;
  }
}

void Register::DeleteRow(const DbfTable::RowImage& shown) {
  main_.Delete(shown);
}

void Register::OpenForReading() {
  if (!main_.Exists()) throw TableError("Таблица " + main_.FilePath() + " реестра не найдена");
  main_.Open(true);
}

void Register::FinishInterruptedStore() {
  const std::optional<std::string> serNum = short_.Intent();
  if (!serNum) return;
  // A record appended and not yet counted when the store was cut short.
  main_.TidyEnd();
  short_.TidyEnd();
  const DbfTable::RowImage inMain = main_.FindRecord("SERNUM", *serNum);
  if (inMain.record >= 0) {
    const DbfTable::RowImage inShort = short_.FindRecord("SERNUM", *serNum);
    TrackerRow row;
    bool same = inShort.record >= 0;
    for (std::size_t index = 0; index < tracker::kColumnCount; ++index) {
      const tracker::Column& column = tracker::kColumns[index]->column;
      if (!column.inShortTable) continue;
      row.values[index] = main_.FieldOf(inMain, column.name);
      same = same && short_.FieldOf(inShort, column.name) == row.values[index];
    }
    if (!same) StoreIn(short_, shortSerials_, row, true);
  }
  short_.ClearIntent();
}

void Register::OpenShort() {
  shortFailure_.clear();
  try {
    OpenOrCreate(short_, ShortTableFields());
  } catch (const TableError& error) {
    shortFailure_ = error.what();
    throw;
  }
}

LockReach Register::JudgeLockReach() const {
  return reg::JudgeLockReach(main_.FilePath());
}

std::string Register::DescribeLockReach(const LockReach& reach) const {
  const std::string& folder = main_.Directory();
  return Describe(reach, folder.empty() ? "." : folder);
}

void Register::Close() {
  main_.Close();
  short_.Close();
  shortFailure_.clear();
}

std::vector<PhoneHolder> Register::PhoneHeldBy(std::string_view phone, std::string_view serial) {
  // What another workstation wrote since the table was read counts too (a
  // network folder tells nobody); a table that cannot be read again is left
  // to the store to report.
  try {
    if (main_.ChangedOnDisk()) main_.Refresh();
  } catch (const TableError&) {
  }
  return Holders(phone, serial);
}

std::vector<PhoneHolder> Register::Holders(std::string_view phone, std::string_view serial) {
  std::vector<PhoneHolder> holders;
  for (const int record : phoneIndex_.Records(phone)) {
    std::string holder = main_.FieldOf(main_.RecordImage(record), "SERNUM");
    if (holder != serial) holders.push_back({std::move(holder), main_.RowOf(record) + 1});
  }
  return holders;
}

std::string HolderList(const std::vector<PhoneHolder>& holders) {
  std::string list;
  for (const PhoneHolder& holder : holders) {
    list += (list.empty() ? "" : ", ") + Cp1251ToUtf8(holder.serial) + " (строка " +
            std::to_string(holder.row) + ")";
  }
  return list;
}

StoreResult Register::Store(const TrackerRow& row) {
  StoreResult result;
  if (!main_.Active() && !short_.Active()) return result;
  static const std::string kNothing = ". В реестр ничего не записано";
  if (!short_.Active()) {
    try {
      OpenShort();
    } catch (const TableError&) {
      throw ShortTableFailure(kNothing);
    }
  }
  // Both tables are locked, always in this order, before either is scanned
  // or written: another workstation's store comes wholly before or after.
  DbfTable::WriteLock mainLock(main_), shortLock(short_);
  bool noted = false;
  try {
    FinishInterruptedStore();
    // Noted before the main table is written, cleared once both are: a
    // crash between the two leaves the short table to be finished from
    // the main one.
    // Another workstation may have given the number to another tracker
    // since it was asked: said, never silently stored over. The lock has
    // read again what others wrote, and the index follows it.
    result.phoneHeldBy = Holders(row["TELNUM"], row["SERNUM"]);
    short_.NoteIntent(row["SERNUM"]);
    noted = true;
    const DbfTable::RowImage before = StoreIn(main_, mainSerials_, row, false);
    if (before.record >= 0) {
      result.previous.emplace();
      for (std::size_t index = 0; index < tracker::kColumnCount; ++index) {
        const char* column = tracker::kColumns[index]->column.name;
        if (main_.HasField(column)) result.previous->values[index] = main_.FieldOf(before, column);
      }
    }
  } catch (const std::exception& error) {
    if (noted) short_.ClearIntent();  // the main table is as it was
    throw TableError(error.what() + kNothing);
  }
  try {
    StoreIn(short_, shortSerials_, row, true);
  } catch (const std::exception& error) {
    try {
      main_.UndoPost();
    } catch (const std::exception& undo) {
      throw TableError(std::string(error.what()) + ". Строка уже записана в таблицу " +
                       main_.FilePath() + ", но вернуть её прежней не удалось: " + undo.what());
    }
    short_.ClearIntent();
    throw TableError(error.what() + kNothing);
  }
  short_.ClearIntent();
  return result;
}

}  // namespace reg
