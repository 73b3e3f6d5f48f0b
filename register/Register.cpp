#include "Register.h"

#include <strings.h>

#include <optional>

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
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  RegisterNames names;
  names.directory = std::string(path.substr(0, nameStart));
  names.mainName = std::string(path.substr(nameStart));
  if (names.mainName.find('.') == std::string::npos) names.mainName += ".dbf";
  names.shortName = names.mainName.substr(0, names.mainName.rfind('.')) + "-srv";
  return names;
}

void NameTables(DbfTable& main, DbfTable& shortTable, std::string_view path) {
  const RegisterNames names = NamesFor(path);
  main.SetTableName(names.mainName);
  main.SetDirectory(names.directory);
  shortTable.SetDirectory(names.directory);
  shortTable.SetTableName(names.shortName);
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

// A table made by other software may give one of our fields another type
// or width; a store would then write what no reader of the register
// expects (a serial number as a number never matches again).
static void RequireOurFields(DbfTable& table, const std::vector<FieldDef>& ours) {
  for (const FieldDef& field : ours) {
    for (const FieldDef& found : table.Fields()) {
      if (strcasecmp(found.name.c_str(), field.name.c_str()) != 0) continue;
      if (found.type != field.type || found.width != field.width || found.decimals != 0) {
        const std::string message = "Таблица \"" + table.FilePath() + "\" не открыта: её поле " +
                                    found.name + " имеет тип " + Describe(found) + " вместо " +
                                    Describe(field);
        table.Close();
        throw TableError(message);
      }
    }
  }
}

static void OpenOrCreate(DbfTable& table, const std::vector<FieldDef>& fields) {
  if (!table.Exists()) table.Create(fields);  // unless another workstation just did
  table.Open();
  RequireOurFields(table, fields);
  table.Last();
}

void OpenRegister(DbfTable& main, DbfTable& shortTable) {
  OpenOrCreate(main, MainTableFields());
  OpenOrCreate(shortTable, ShortTableFields());
}

// Positions the table on the first row with the serial number; the view
// sees none of the moves.
static bool FindSerial(DbfTable& table, const std::string& serNum) {
  bool found = false;
  table.DisableControls();
  try {
    found = table.Locate("SERNUM", serNum);
  } catch (const TableError&) {
    // A table that cannot be scanned (no SERNUM) gets a new row.
  }
  table.EnableControls();
  return found;
}

static void EditOrInsert(DbfTable& table, const std::string& serNum) {
  if (FindSerial(table, serNum)) {
    table.Edit();
  } else {
    table.Insert();
  }
}

// Writes the row's values into the fields of the table's current record:
// every column, or only those of the short table.
static void SetFields(DbfTable& table, const TrackerRow& row, bool shortTable) {
  for (std::size_t index = 0; index < tracker::kColumnCount; ++index) {
    const tracker::Column& column = tracker::kColumns[index]->column;
    if (shortTable && !column.inShortTable) continue;
    try {
      table.SetField(column.name, row.values[index]);
    } catch (const TableError&) {
      // Registers made before the field existed are written without it.
      if (!column.addedLater) throw;
    }
  }
}

static void Store(DbfTable& table, const TrackerRow& row, bool shortTable) {
  EditOrInsert(table, row["SERNUM"]);
  try {
    SetFields(table, row, shortTable);
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
}

void StoreInRegister(DbfTable& main, DbfTable& shortTable, const TrackerRow& row) {
  // Both tables are locked, always in this order, before either is scanned
  // or written: another workstation's store comes wholly before or after.
  std::optional<DbfTable::WriteLock> mainLock, shortLock;
  if (main.Active()) mainLock.emplace(main);
  if (shortTable.Active()) shortLock.emplace(shortTable);
  if (main.Active()) Store(main, row, false);
  if (shortTable.Active()) Store(shortTable, row, true);
}

}  // namespace reg
