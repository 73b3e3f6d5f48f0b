// Feeds arbitrary files to the register's table reader, as another program
// or a damaged disk may leave them: opening, reading the records' flags and
// every record must stay within the file and refuse with TableError, never
// crash, hang or read past what the header and the file hold.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "TableFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file per process, rewritten for each input: the reader opens paths.
  static const std::string path = [] {
    char name[] = "/tmp/vad-table-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    return std::string(name);
  }();
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);

  reg::TableFile table;
  try {
    table.Open(path, true);
    table.ReadRecords();
    const std::size_t length = static_cast<std::size_t>(table.Fields().recordLength);
    table.Scan([&](int, std::string_view bytes) {
      if (bytes.size() != length) std::abort();
      return true;
    });
    for (int record = 0; record < table.Records() && record < 64; ++record) {
      if (table.Record(record).size() > length) std::abort();
    }
  } catch (const reg::TableError&) {
  }
  return 0;
}
