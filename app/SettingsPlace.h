#pragma once
// Where the window keeps its settings file, by the rule of the system it
// runs on (made ready: its folders exist when they may be made).

#include <string>

namespace app {

std::string DefaultSettingsPath();

}  // namespace app
