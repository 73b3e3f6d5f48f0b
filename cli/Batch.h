#pragma once
// A batch of trackers to write: the profile, the SIM list and the options,
// and the writing of one tracker of it.

#include <map>
#include <optional>

#include "Companion.h"
#include "Options.h"
#include "ProductionLog.h"
#include "Signals.h"
#include "SimList.h"
#include "TrackerConfig.h"

namespace cli {

// What a write takes from its inputs, all checked before a tracker is touched.
struct Batch {
  transfer::TrackerConfig profile;
  SimList sims;
  const Options& options;

  // The configuration a tracker is written from: the profile with its SIM card's PIN
  // and number; nothing when the SIM list lacks the tracker.
  std::optional<transfer::TrackerConfig> ConfigFor(long serial) const {
    transfer::TrackerConfig config = profile;
    if (!options.sims.empty()) {
      const auto card = sims.lower_bound(serial);
      if (card == sims.end() || card->first != serial) return std::nullopt;
      config.SetUtf8(transfer::Field::Pin, card->second.pin);
      config.SetUtf8(transfer::Field::Phone, card->second.phone);
    }
    if (options.pin) config.SetUtf8(transfer::Field::Pin, *options.pin);
    if (options.telnum) config.SetUtf8(transfer::Field::Phone, *options.telnum);
    return config;
  }
};

// What keeps a tracker of the batch from being written as given: its phone
// number held in the register by another serial number. Said as the
// companion says it; none when the register is not given.
std::vector<std::string> PhoneConflicts(BatchRegister* reg, const std::string& serNum,
                                        const transfer::TrackerConfig& config);

// Writes one tracker of the batch, records it in the log (if any), then
// says so; a closed output is noted in signals.
TrackerReport WriteOne(device::FtdiApi& api, const AttachedDevice& tracker, const Batch& batch,
                       BatchRegister* reg, ProductionLog* log, Signals& signals);

}  // namespace cli
