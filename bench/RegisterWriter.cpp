// Another workstation for the view benchmark: opens the register at the
// path and stores a row for each serial number given, then ends.
#include <cstdio>

#include "Register.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REGISTER SERIAL...\n", argv[0]);
    return 2;
  }
  try {
    reg::Register other(argv[1]);
    other.Open();
    for (int i = 2; i < argc; ++i) {
      reg::TrackerRow row;
      row["SERNUM"] = argv[i];
      row["PIN"] = "4321";
      row["APN"] = "internet";
      other.Store(row);
    }
  } catch (const reg::TableError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
