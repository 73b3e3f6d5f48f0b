/*
 * Runs FcInit on its own thread, which the returned jthread joins when destroyed.
 */
#include <fontconfig/fontconfig.h>

#include "Fonts.h"

namespace app {

std::jthread PrepareFonts() {
  return std::jthread([] { FcInit(); });
}

}  // namespace app
