#pragma once
// A profile: the settings of a batch of trackers as an INI file with the
// settings file's sections and keys (so the window's own settings file is a
// profile), plus the per-tracker keys PIN, TelNum and WriteMethod.

#include <stdexcept>
#include <string>

#include "HeadlessForm.h"
#include "Settings.h"

namespace cli {

// Bad input, with a message naming the file, line or option.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills the form from the profile; a missing key takes the window's default.
// Throws InputError for a file that cannot be read or a value out of range.
void LoadProfile(const std::string& path, HeadlessForm& form);

// The profile of what a read found on a tracker, as LoadProfile takes it:
// only the keys the tracker reports.
std::string ProfileText(const HeadlessForm& form);

// A setting's value in the form as a profile writes it: the text in UTF-8, a
// tick as 0 or 1, a choice as its index.
std::string ValueOf(const HeadlessForm& form, const tracker::Setting& setting);

}  // namespace cli
