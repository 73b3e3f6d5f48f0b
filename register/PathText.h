#pragma once
// A path between Qt's text and the program's bytes. On Linux a file name is
// bytes, in the encoding the locale names (QFile's own rule, which keeps
// names that are not text); on Windows the program's paths are UTF-8, turned
// into UTF-16 only at the system's calls.

#include <QString>
#include <string>

namespace reg {

std::string PathBytes(const QString& path);
QString PathText(const std::string& path);

}  // namespace reg
