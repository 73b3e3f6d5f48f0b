// Feeds arbitrary files to the companion's profile reader: a profile is
// refused with InputError (or its RefusedValue) or fills a configuration,
// and never crashes.

#include <cstdint>
#include <string>

#include "Profile.h"
#include "TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const text::Decoded decoded =
      text::Decode(std::string_view(reinterpret_cast<const char*>(data), size), false);
  if (!decoded.problem.empty()) return 0;
  for (const bool defaults : {false, true}) {
    transfer::TrackerConfig config;
    try {
      (void)cli::ParseProfile(decoded.text, "fuzz", config, {defaults, !defaults});
    } catch (const cli::InputError&) {
    }
  }
  return 0;
}
