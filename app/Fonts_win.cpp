/*
 * Registers a substitute family for each face and returns an empty jthread.
 */
#include <QFont>

#include "Fonts.h"

namespace app {

std::jthread PrepareFonts() {
  QFont::insertSubstitution(kFace, "Arial");
  QFont::insertSubstitution(kNarrowFace, "Arial Narrow");
  return {};
}

}  // namespace app
