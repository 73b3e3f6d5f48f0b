#pragma once
// Writing a settings file anew: whole or not at all, never through a link
// another user planted, keeping the file's owner, group and mode.

#include <optional>
#include <string>

namespace settings {

// Puts text in place of the file at path (original: what it held when it
// was read, put back if a write in place fails). Why not, as a sentence,
// when it could not.
std::optional<std::string> ReplaceContent(const std::string& path, const std::string& text,
                                          const std::string& original);

}  // namespace settings
