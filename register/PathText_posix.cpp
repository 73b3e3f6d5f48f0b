/*
 * Both directions use QFile's paired encodeName and decodeName, so they must change together.
 */
#include <QFile>

#include "PathText.h"

namespace reg {

std::string PathBytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace reg
