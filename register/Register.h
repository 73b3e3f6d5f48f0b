#pragma once
// The register: a main table with one row of settings per tracker and a
// short table of serial numbers and server passwords beside it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DbfTable.h"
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
// Names both (closed) tables after the register path.
void NameTables(DbfTable& main, DbfTable& shortTable, std::string_view path);

// The first recent entry that is the path, ASCII letters compared without
// regard to case and every other character exactly; -1 when none is.
int FindRecent(const std::vector<std::string>& entries, std::string_view path);

// Opens both tables, creating a missing file empty. A failure on the main
// table leaves the short one unopened.
void OpenRegister(DbfTable& main, DbfTable& shortTable);

using ::TrackerRow;

// Rewrites the tracker's row, the first with its serial number in file
// order, or adds one, in each table that exists and is open. Afterwards
// each table stands on the stored row.
void StoreInRegister(DbfTable& main, DbfTable& shortTable, const TrackerRow& row);

}  // namespace reg
