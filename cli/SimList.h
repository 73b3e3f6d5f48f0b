#pragma once
// A batch's SIM cards: for each tracker's serial number, the PIN and phone
// number of the SIM card put into it. A text file of lines
//   serial,PIN,phone
// with "," or ";" between the values (as spreadsheets export them), blank
// lines and lines starting with "#" passed over, and a first line of column
// titles allowed.

#include <map>
#include <string>

namespace cli {

struct SimCard {
  std::string pin, phone;  // UTF-8, as typed into the file
};

// Keyed by serial number. Throws InputError naming the file and line.
std::map<long, SimCard> LoadSimList(const std::string& path);

}  // namespace cli
