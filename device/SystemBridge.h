#pragma once
// The bridge library of this system: libftdi1 on Linux; on Windows the D2XX
// library that the bridge's driver installs (ftd2xx.dll), loaded at run time.

#include <memory>
#include <string>

#include "FtdiApi.h"

namespace device {

// The library, or none and why (in the program's language, naming what to
// install) when the system lacks it.
std::unique_ptr<FtdiApi> SystemBridge(std::string& missing);

}  // namespace device
