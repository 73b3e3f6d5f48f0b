#pragma once
// The companion's commands: list, read (through Chosen) and write.

#include <vector>

#include "Companion.h"
#include "FtdiApi.h"
#include "Options.h"
#include "Signals.h"

namespace cli {

int List(device::FtdiApi& api, const Options& options);
// The trackers a command acts on; ends the program when there is none, or
// no way to choose.
std::vector<AttachedDevice> Chosen(device::FtdiApi& api, const Options& options);
// Checks everything first, then writes the trackers chosen, or each one
// plugged in (--watch); the exit status of the first that failed.
int Write(device::FtdiApi& api, const Options& options, Signals& signals);
// Prints the register's rows that hold the text; 3 when none does.
int Find(const Options& options);

}  // namespace cli
