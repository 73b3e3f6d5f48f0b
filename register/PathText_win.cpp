/*
 * QString's standard string conversions use UTF-8 both ways, whatever the system's code page.
 */
#include "PathText.h"

namespace reg {

std::string PathBytes(const QString& path) {
  return path.toStdString();
}

QString PathText(const std::string& path) {
  return QString::fromStdString(path);
}

}  // namespace reg
