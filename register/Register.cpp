#include "Register.h"

#include <strings.h>

#include <optional>

namespace reg {

const std::vector<FieldDef>& MainTableFields() {
  static const std::vector<FieldDef> fields = {
      {"SERNUM", 'C', 5},      {"PIN", 'C', 4},  {"PASSWORD", 'C', 8},   {"PERIOD", 'N', 11},
      {"PERIODSEND", 'N', 11}, {"APN", 'C', 20}, {"APNUSER", 'C', 10},   {"APNPWD", 'C', 10},
      {"IP", 'C', 20},         {"PORT", 'C', 6}, {"MAXPACKET", 'N', 11}, {"TELNUM", 'C', 20},
      {"USSD", 'C', 10},
  };
  return fields;
}

const std::vector<FieldDef>& ShortTableFields() {
  static const std::vector<FieldDef> fields = {{"SERNUM", 'C', 5}, {"PASSWORD", 'C', 8}};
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

void StoreInRegister(DbfTable& main, DbfTable& shortTable, const TrackerRow& row) {
  // Both tables are locked, always in this order, before either is scanned
  // or written: another workstation's store comes wholly before or after.
  std::optional<DbfTable::WriteLock> mainLock, shortLock;
  if (main.Active()) mainLock.emplace(main);
  if (shortTable.Active()) shortLock.emplace(shortTable);
  if (main.Active()) {
    EditOrInsert(main, row.serNum);
    try {
      main.SetField("SERNUM", row.serNum);
      main.SetField("PIN", row.pin);
      main.SetField("PASSWORD", row.password);
      main.SetField("PERIOD", row.period);
      main.SetField("PERIODSEND", row.periodSend);
      main.SetField("APN", row.apn);
      main.SetField("APNUSER", row.apnUser);
      main.SetField("APNPWD", row.apnPassword);
      main.SetField("IP", row.ip);
      main.SetField("PORT", row.port);
      main.SetField("MAXPACKET", row.maxPacket);
      // Registers made before these two fields existed are written without them.
      try {
        main.SetField("TELNUM", row.telNum);
        try {
          main.SetField("USSD", row.ussd);
        } catch (const TableError&) {
        }
      } catch (const TableError&) {
      }
      main.Post();
    } catch (...) {
      main.Cancel();
      throw;
    }
  }
  if (shortTable.Active()) {
    EditOrInsert(shortTable, row.serNum);
    try {
      shortTable.SetField("SERNUM", row.serNum);
      shortTable.SetField("PASSWORD", row.password);
      shortTable.Post();
    } catch (...) {
      shortTable.Cancel();
      throw;
    }
  }
}

}  // namespace reg
