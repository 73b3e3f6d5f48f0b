/*
 * Reaches the byte codec by way of UTF-8; CanEncodeCp1251 returns the codec's verdict, while
 * ToCp1251 ignores it.
 */
#include "Cp1251Text.h"

#include "Cp1251.h"

namespace app {

bool CanEncodeCp1251(const QString& text) {
  std::string bytes;
  return Utf8ToCp1251(text.toStdString(), bytes);
}

std::string ToCp1251(const QString& text) {
  std::string bytes;
  Utf8ToCp1251(text.toStdString(), bytes);
  return bytes;
}

QString FromCp1251(const std::string& bytes) {
  return QString::fromStdString(Cp1251ToUtf8(bytes));
}

}  // namespace app
