/*
 * Converts between QString and Windows-1251 bytes with Qt's converters, a new one for each call so
 * that no error carries over.
 */
#include "Cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace app {

bool CanEncodeCp1251(const QString& text) {
  // encode() is lazy: only the conversion to QByteArray does the work, and hasError() means
  // nothing before it.
  QStringEncoder encoder("windows-1251");
  (void)encoder.encode(text).operator QByteArray();
  return !encoder.hasError();
}

std::string ToCp1251(const QString& text) {
  QStringEncoder encoder("windows-1251");
  const QByteArray bytes = encoder.encode(text);
  return bytes.toStdString();
}

QString FromCp1251(const std::string& bytes) {
  QStringDecoder decoder("windows-1251");
  return decoder.decode(QByteArray::fromStdString(bytes));
}

}  // namespace app
