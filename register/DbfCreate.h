#pragma once
// Making a new, empty table file.

#include <string>
#include <vector>

#include "DbfLayout.h"

namespace reg {

// How the new file is made before it is linked into place: without a name
// (where the file system cannot, as Named), or in a private folder made
// beside the table for the time it takes.
enum class Creation { Unnamed, Named };

// Creates the table at path with these fields, Windows-1251, whole or not at
// all: it is written and flushed, then linked into place, so that whoever
// opens the path finds no file or a complete one. False when another
// program put a file there first (its file is kept). Touches no other file
// of the folder, and no file another user puts in its way; throws
// TableError naming the file.
bool CreateTable(const std::string& path, const std::vector<FieldDef>& fields,
                 Creation how = Creation::Unnamed);

}  // namespace reg
