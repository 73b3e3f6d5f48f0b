#pragma once
// The window's typefaces, made ready before the application object, and the
// narrow one a text takes that would not show whole in the window's own.

#include <QFont>
#include <thread>

namespace app {

// The window's face, and one of the same height that takes less width.
inline constexpr const char* kFace = "Liberation Sans";
inline constexpr const char* kNarrowFace = "Liberation Sans Narrow";

// On Linux the font configuration is read on another core while this one
// connects to the display (the window's first text would otherwise wait for
// it; Qt's own FcInit then finds it read): the thread doing it, to be kept
// until the window is up. On Windows the window's faces are mapped onto the
// system's own with the same metrics (Arial for Liberation Sans, Arial
// Narrow for Liberation Sans Narrow) where they are not installed; nothing
// runs beside.
std::jthread PrepareFonts();

// The font, or the same in the narrow face when the text shows whole only
// in that one, as fits(font) tells.
template <typename Fits>
QFont FittingFont(const QFont& font, Fits fits) {
  if (fits(font)) return font;
  QFont narrow = font;
  narrow.setFamily(kNarrowFace);
  return fits(narrow) ? narrow : font;
}

}  // namespace app
