#pragma once
// A batch of trackers to write: the profile, the SIM list and the options,
// and the writing of one tracker of it.

#include <map>
#include <optional>

#include "Companion.h"
#include "HeadlessForm.h"
#include "Options.h"
#include "ProductionLog.h"
#include "Signals.h"
#include "SimList.h"

namespace cli {

// What a write takes from its inputs, all checked before a tracker is touched.
struct Batch {
  HeadlessForm profile;
  std::map<long, SimCard> sims;
  const Options& options;

  // The form a tracker is written from: the profile with its SIM card's PIN
  // and number; nothing when the SIM list lacks the tracker.
  std::optional<HeadlessForm> FormFor(long serial) const {
    HeadlessForm form = profile;
    if (!options.sims.empty()) {
      const auto card = sims.find(serial);
      if (card == sims.end()) return std::nullopt;
      form.SetUtf8(transfer::Field::PIN, card->second.pin);
      form.SetUtf8(transfer::Field::TelNum, card->second.phone);
    }
    if (options.pin) form.SetUtf8(transfer::Field::PIN, *options.pin);
    if (options.telnum) form.SetUtf8(transfer::Field::TelNum, *options.telnum);
    return form;
  }
};

// Writes one tracker of the batch, records it in the log (if any), then
// says so; a closed output is noted in signals.
TrackerReport WriteOne(device::FtdiApi& api, const AttachedDevice& tracker, const Batch& batch,
                       BatchRegister* reg, ProductionLog* log, Signals& signals);

}  // namespace cli
