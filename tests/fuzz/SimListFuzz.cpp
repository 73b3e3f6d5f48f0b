// Feeds arbitrary files to the SIM list's reader as spreadsheets might save
// them: decoding, splitting and checking refuse with InputError or give
// cards whose values are checked, and never crash.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Profile.h"
#include "SimList.h"
#include "TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const text::Decoded decoded =
      text::Decode(std::string_view(reinterpret_cast<const char*>(data), size), true);
  if (!decoded.problem.empty()) return 0;
  try {
    for (const auto& [serial, card] : cli::ParseSimList(decoded.text, "fuzz")) {
      if (card.line < 1) std::abort();
    }
  } catch (const cli::InputError&) {
  }
  return 0;
}
