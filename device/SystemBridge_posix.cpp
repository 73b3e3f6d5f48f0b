#include "LibFtdiApi.h"
#include "SystemBridge.h"

namespace device {

// libftdi1 is linked in: it is there whenever the program starts.
std::unique_ptr<FtdiApi> SystemBridge(std::string&) {
  return std::make_unique<LibFtdiApi>();
}

}  // namespace device
