#pragma once
// Text files as Windows programs and spreadsheets save them, read as UTF-8
// with LF line ends: UTF-8 (its byte-order mark passed over), UTF-16 with
// its byte-order mark ("Unicode text"), and, line by line, Windows-1251
// where a line is no UTF-8 (a Russian Windows' "CSV"); lines ended by LF,
// CR LF or CR alone.

#include <optional>
#include <string>
#include <string_view>

namespace text {

struct Decoded {
  std::string text;     // UTF-8 (or, without lines1251, lines left as they were)
  std::string problem;  // why the bytes are none of these; text is then empty
};

// lines1251: lines that are no UTF-8 are converted from Windows-1251;
// otherwise they are left as they are, for a reader with rules of its own.
Decoded Decode(std::string_view bytes, bool lines1251);

}  // namespace text
