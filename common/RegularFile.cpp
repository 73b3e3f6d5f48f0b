/*
 * Opens an existing regular file through a temporary Located, which closes its own descriptors on
 * return and leaves the caller the new one, and turns a refusal into text.
 */
#include "RegularFile.h"

#include <cstring>

namespace files {

Opened OpenRegular(const std::string& path, int flags) {
  return Located(path).Open(flags);
}

std::string Describe(const Opened& opened) {
  switch (opened.refusal) {
    case Refusal::None:
      return {};
    case Refusal::System:
      return std::strerror(opened.error);
    case Refusal::NotRegular:
      return "это не обычный файл (папка, канал или устройство)";
    case Refusal::ForeignSymlink:
      return "это символическая ссылка другого пользователя на чужой файл";
  }
  return {};
}

}  // namespace files
