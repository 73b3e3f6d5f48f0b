#pragma once
// Whether a settings file is the user's alone: the file and every folder on
// its way belong to the user running the program (or root) and no one else
// may write them (a group of the user's alone may), and every link on the
// way is the user's or root's. A file
// another user could change or replace would have its values (a register's
// path, a log's) taken as the user's, and the user's password written where
// that user reads it.

#include <optional>
#include <string>

namespace settings {

// Why the settings file at path is not the user's alone, in the program's
// language; nothing when it is. Only what exists is looked at: a missing
// file or folder is made later, inside the last one that exists.
std::optional<std::string> NotOwnPlace(const std::string& path);

}  // namespace settings
