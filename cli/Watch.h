#pragma once
// Writing every tracker plugged in while the companion runs.

#include "Batch.h"

namespace cli {

// Until a signal, each tracker plugged in is written once per plug; its
// exit status is that of the first that failed.
int Watch(device::FtdiApi& api, const Batch& batch, BatchRegister* reg, ProductionLog* log,
          Signals& signals);

}  // namespace cli
