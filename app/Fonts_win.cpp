#include <QFont>

#include "Fonts.h"

namespace app {

std::jthread PrepareFonts() {
  QFont::insertSubstitution("Liberation Sans", "Arial");
  QFont::insertSubstitution("Liberation Sans Narrow", "Arial Narrow");
  return {};
}

}  // namespace app
