#pragma once
// A profile: the settings of a batch of trackers as an INI file with the
// settings file's sections and keys (so the window's own settings file is a
// profile), plus the per-tracker keys PIN, TelNum and WriteMethod.

#include <stdexcept>
#include <string>
#include <vector>

#include "Settings.h"
#include "TrackerConfig.h"

namespace cli {

// Bad input, with a message naming the file, line or option.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A value read well and refused (out of its range): the checks' refusal,
// as for a value no field of the window would take.
class RefusedValue : public InputError {
 public:
  using InputError::InputError;
};

// The text of an input file ("-": standard input), which must be a regular
// file or a pipe of at most `most` bytes, as UTF-8 with LF line ends (see
// TextDecoding.h; lines1251 as there). Throws InputError naming it as what
// ("профиль", ...), and the encoding when it is none read here.
std::string ReadInput(const std::string& path, const std::string& what, std::size_t most,
                      bool lines1251);

struct ProfileOptions {
  bool defaults = false;  // a key the profile needs and lacks takes the window's default
  bool strict = false;    // an unknown key is an error, not a warning
};

// Fills the configuration from the profile ("-": standard input) as the window fills
// itself from its settings file, the chosen operator's preset included; a
// missing key takes the window's default. Returns warnings (unknown keys).
// Throws InputError naming the file and key: a file that cannot be read, a
// key the profile needs and lacks; RefusedValue for a value out of range.
std::vector<std::string> LoadProfile(const std::string& path, transfer::TrackerConfig& config,
                                     const ProfileOptions& options);
// The same of a profile's text (LF line ends), named as name.
std::vector<std::string> ParseProfile(const std::string& text, const std::string& name,
                                      transfer::TrackerConfig& config,
                                      const ProfileOptions& options);

// A profile to start from: every key, with the window's defaults but for
// the server's address, which a profile must give, and a comment per
// section.
std::string FirstProfile();

// The profile of what a read found on a tracker, as LoadProfile takes it:
// only the keys the tracker reports.
std::string ProfileText(const transfer::TrackerConfig& config);

}  // namespace cli
