#pragma once
// The window's typefaces, made ready before the application object.

#include <thread>

namespace app {

// On Linux the font configuration is read on another core while this one
// connects to the display (the window's first text would otherwise wait for
// it; Qt's own FcInit then finds it read): the thread doing it, to be kept
// until the window is up. On Windows the window's faces are mapped onto the
// system's own with the same metrics (Arial for Liberation Sans, Arial
// Narrow for Liberation Sans Narrow) where they are not installed; nothing
// runs beside.
std::jthread PrepareFonts();

}  // namespace app
