#pragma once
// A batch's SIM cards: for each tracker's serial number, the PIN and phone
// number of the SIM card put into it. A text file of lines
//   serial;PIN;phone
// with ";" or "," between the values, each in double quotes or not, as
// spreadsheets save them: UTF-8, Windows-1251 or UTF-16 (see TextDecoding.h).
// Blank lines and lines starting with "#" are passed over.
// A first line of column titles (серийный номер or serial, PIN, телефон or
// phone, in any case and order) says which column is which; without one,
// the order is serial number, PIN, phone.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace cli {

struct SimCard {
  std::string pin, phone;  // UTF-8, as typed into the file
  int line = 0;
};

// The most a SIM list holds: a batch of a day is some thousands of lines.
inline constexpr std::size_t kMostSimListBytes = 16 << 20;
inline constexpr int kMostSimListLines = 100'000;

// Keyed by serial number ("-": standard input), in the order of the file; a
// serial number given twice is kept twice, for the batch's checks to name
// both lines. Throws InputError naming the file and line.
using SimList = std::multimap<long, SimCard>;
SimList LoadSimList(const std::string& path);
// The same of a list's text (UTF-8, LF line ends), named as name.
SimList ParseSimList(const std::string& text, const std::string& name);

}  // namespace cli
