#pragma once
// The window's texts travel to the tracker and the register as Windows-1251
// bytes: the program's codec for QString.

#include <QString>
#include <string>

namespace app {

bool CanEncodeCp1251(const QString& text);
// Characters without a Windows-1251 byte never get this far: fields refuse them.
std::string ToCp1251(const QString& text);
QString FromCp1251(const std::string& bytes);

}  // namespace app
