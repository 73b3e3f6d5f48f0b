#pragma once
// The window's icon, drawn: the same shapes as the desktop entry's SVG icon,
// at whatever size the window system asks for, with no image decoder (and
// none of Qt's image plugins) loaded at start.

#include <QIcon>

namespace app {

QIcon ProgramIcon();

}  // namespace app
