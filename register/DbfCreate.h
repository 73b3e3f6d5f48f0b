#pragma once
// Making a new, empty table file.

#include <string>
#include <vector>

#include "DbfLayout.h"

namespace reg {

// Creates the table at path with these fields, Windows-1251, whole or not at
// all: it is written and flushed beside it under a passing name, then linked
// into place, so that whoever opens the path finds no file or a complete
// one. False when another program put a file there first (its file is kept).
// Touches no other file of the folder; throws TableError naming the file.
bool CreateTable(const std::string& path, const std::vector<FieldDef>& fields);

}  // namespace reg
