/*
 * Builds the installer's warning from a judged mount and the reason and advice it carries; the
 * text is empty whenever localOnly is false, an unjudged mount included.
 */
#include "LockReach.h"

namespace reg {

std::string Describe(const LockReach& reach, const std::string& folder) {
  if (!reach.localOnly) return {};
  return "Папка реестра «" + folder + "» находится на " + reach.mount.mountPoint + " (" +
         reach.mount.fsType + ", " + reach.mount.source + "): " + reach.reason +
         ". Другие рабочие места, пишущие в этот реестр, не будут остановлены, и одновременные "
         "записи могут потерять строки. " +
         reach.advice;
}

}  // namespace reg
