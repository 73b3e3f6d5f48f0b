#include "IniFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "ControlCharacter.h"
#include "Cp1251.h"
#include "FileIo.h"
#include "FileReplace.h"
#include "RegularFile.h"
#include "Settings.h"

namespace settings {

// The file as lines, edited in place: what is not written stays as it was,
// byte for byte, its line ends included.
struct IniLine {
  std::string text;  // UTF-8
  std::string end;   // "\n", "\r\n", or none after the file's last line
  std::string raw;   // the bytes read, written back as they are while text is not changed
  bool changed = true;
  bool windows1251 = false;  // the line's encoding, read and written
  bool rawIsText = false;    // raw is left empty: the bytes read are text's
  const std::string& Raw() const { return rawIsText ? text : raw; }
};

// Where the first section and the first key of each name stand, by names in
// lower case ("section\0key" for keys): a file of many lines is looked up
// without reading them all again for every key.
struct LineIndex {
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> sections;  // [start, end)
  std::unordered_map<std::string, std::size_t> keys;
};

struct IniFile::Data {
  std::vector<IniLine> lines;
  std::string eol = "\n";  // for new lines: the file's own line end
  std::string readError;   // why an existing file could not be read
  bool byteOrderMark = false;
  // New lines take the encoding most of the file's value lines have.
  bool windows1251 = false;
  std::string original;  // the file as read, put back if an in-place write fails
  // Built when first asked, dropped when a line is added.
  mutable std::optional<LineIndex> index;
};

namespace {

bool HasNonAscii(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether valid UTF-8 holds letters of neither the Latin nor the Cyrillic
// alphabet: Windows-1251 Cyrillic read as UTF-8 gives Greek, Coptic,
// Armenian or Hebrew letters ("ПЁС№" gives "Ϩѹ").
bool HasForeignLetters(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      code =
          (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    const bool latinOrCyrillic =
        code < 0x250 || (code >= 0x400 && code < 0x530) || (code >= 0x1E00 && code < 0x1F00);
    const bool symbol = (code >= 0x2000 && code < 0x2C00) || code == 0xFEFF;  // dashes, №, €
    if (!latinOrCyrillic && !symbol) return true;
  }
  return false;
}

// A value ends at its first control character: a line break in it would
// make the rest another line of the file, and no field holds one.
std::string UpToControl(std::string_view value) {
  return std::string(value.begin(), std::find_if(value.begin(), value.end(), IsControlByte));
}

}  // namespace

bool ParseInteger(const std::string& text, long& value) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  char* end = nullptr;
  const long parsed =
      hex ? std::strtol(text.c_str() + 2, &end, 16) : std::strtol(text.c_str(), &end, 10);
  const char first = hex ? text[2] : text[0];
  if (*end != '\0' || errno != 0 || first == ' ' || (hex && (first == '-' || first == '+')))
    return false;
  value = parsed;
  return true;
}

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The section a line opens, if it is a section line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const std::size_t close = text.find(']');
  return Trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// The key a line sets, if it sets one; comments set none.
std::optional<std::string_view> KeyOf(std::string_view line) {
  const std::string_view text = Trim(line);
  const std::size_t equals = text.find('=');
  if (text.empty() || text.front() == ';' || text.front() == '#' || text.front() == '[' ||
      equals == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(text.substr(0, equals));
}

// A value as written, its enclosing quotes (which keep blanks at its ends)
// taken off.
std::string_view WrittenValue(std::string_view line) {
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The value, up to its first control character.
std::string ValueOf(std::string_view line) {
  return UpToControl(WrittenValue(line));
}

// Why bytes are no settings file this reader reads, if they are none: a
// file of another encoding (UTF-16 has zero bytes), lines ended by CR
// alone (each line would be read with the next), or more than a settings
// file ever holds.
std::optional<std::string> NotIniText(std::string_view bytes) {
  if (bytes.size() > kMostIniBytes) {
    return "файл больше " + std::to_string(kMostIniBytes / (1 << 20)) + " МБ";
  }
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    return "файл в кодировке UTF-16; читаются UTF-8 и Windows-1251";
  }
  // A zero byte inside a value is a control character there, like any
  // other; anywhere else the file is not text.
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    const std::size_t zero = line.find('\0');
    if (zero != std::string_view::npos && (!KeyOf(line) || zero < line.find('='))) {
      return "в файле нулевые байты вне значений: это не текст в UTF-8 или Windows-1251";
    }
    start = end + 1;
  }
  const std::size_t cr = bytes.find('\r');
  if (cr != std::string_view::npos && bytes.find('\n') == std::string_view::npos &&
      cr + 1 < bytes.size()) {
    return "строки файла разделены одним CR; читаются концы строк LF и CR LF";
  }
  return std::nullopt;
}

std::string LowerName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return lower;
}

LineIndex IndexLines(const std::vector<IniLine>& lines) {
  LineIndex index;
  std::string section;
  // The section being read, when it is the first of its name.
  std::pair<std::size_t, std::size_t>* open = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionOf(lines[i].text)) {
      if (open != nullptr) open->second = i;
      section = LowerName(*name);
      const auto [entry, first] = index.sections.try_emplace(section, i, lines.size());
      open = first ? &entry->second : nullptr;
    } else if (const auto key = KeyOf(lines[i].text); key && open != nullptr) {
      index.keys.try_emplace(section + '\0' + LowerName(*key), i);
    }
  }
  return index;
}

// Where the first section of that name starts (its header line) and ends
// (the next section's header, or the end); the first wins, as profile
// files are read.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const std::vector<IniLine>& lines,
                                                               std::optional<LineIndex>& index,
                                                               std::string_view section) {
  if (!index) index = IndexLines(lines);
  const auto found = index->sections.find(LowerName(section));
  if (found == index->sections.end()) return std::nullopt;
  return found->second;
}

std::optional<std::size_t> FindKey(const std::vector<IniLine>& lines,
                                   std::optional<LineIndex>& index, std::string_view section,
                                   std::string_view key) {
  if (!index) index = IndexLines(lines);
  const auto found = index->keys.find(LowerName(section) + '\0' + LowerName(key));
  if (found == index->keys.end()) return std::nullopt;
  return found->second;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)), data_(new Data) {
  // Only a regular file, and through a link only one its owner may mean.
  const files::Opened opened = files::OpenRegular(path_, O_RDONLY);
  const int fd = opened.fd;
  if (fd < 0) {
    if (opened.refusal != files::Refusal::System || opened.error != ENOENT) {
      data_->readError = files::Describe(opened);
    }
    return;  // a missing file reads as empty
  }
  std::string bytes;
  {
    char buffer[65536];
    // One byte past the most is enough to refuse it.
    while (bytes.size() <= kMostIniBytes) {
      const std::int64_t n = files::Read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) data_->readError = std::strerror(errno);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  files::Close(fd);
  if (data_->readError.empty()) data_->readError = NotIniText(bytes).value_or("");
  if (!data_->readError.empty()) return;  // unreadable: the defaults, and Save says why
  Parse(bytes);
}

IniFile::IniFile(FromText, const std::string& bytes) : data_(new Data) {
  Parse(bytes);
}

void IniFile::Parse(const std::string& bytes) {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::size_t start = 0;
  if (std::string_view(bytes).substr(0, 3) == kByteOrderMark) {
    data_->byteOrderMark = true;
    start = kByteOrderMark.size();
  }
  // Each line in its own encoding: a file carried over from an older
  // installation (Windows-1251) may have been edited since in UTF-8.
  data_->lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  bool fileHas1251 = false;
  while (start < bytes.size()) {
    const std::size_t newline = bytes.find('\n', start);
    const std::size_t end = newline == std::string::npos ? bytes.size() : newline;
    IniLine line;
    line.raw = bytes.substr(start, end - start);
    line.end = newline == std::string::npos ? "" : "\n";
    if (!line.end.empty() && !line.raw.empty() && line.raw.back() == '\r') {
      line.raw.pop_back();
      line.end = "\r\n";
    }
    line.windows1251 = !IsValidUtf8(line.raw);
    fileHas1251 = fileHas1251 || line.windows1251;
    line.changed = false;
    data_->lines.push_back(std::move(line));
    start = end + 1;
  }
  // A line valid in both encodings is Windows-1251 in a file that has such
  // lines, when reading it as UTF-8 gives letters of other alphabets.
  int valueLines1251 = 0, valueLinesUtf8 = 0;
  for (IniLine& line : data_->lines) {
    if (!line.windows1251 && fileHas1251 && HasNonAscii(line.raw) && HasForeignLetters(line.raw)) {
      line.windows1251 = true;
    }
    if (line.windows1251) {
      line.text = Cp1251ToUtf8(line.raw);
    } else {
      line.text = std::move(line.raw);  // the bytes are the text: kept once
      line.raw.clear();
      line.rawIsText = true;
    }
    if (HasNonAscii(line.Raw()) && KeyOf(line.text))
      ++(line.windows1251 ? valueLines1251 : valueLinesUtf8);
  }
  data_->windows1251 = valueLines1251 > valueLinesUtf8;
  data_->original = bytes;
  if (!data_->lines.empty() && !data_->lines.front().end.empty()) {
    data_->eol = data_->lines.front().end;
  }
}

IniFile::~IniFile() {
  delete data_;
}

std::string IniFile::ReadString(const char* section, const char* key,
                                const std::string& fallback) const {
  const auto value = Find(section, key);
  return value ? value->text : fallback;
}

const std::string& IniFile::Problem() const {
  return data_->readError;
}

std::optional<IniFile::Exact> IniFile::Find(const char* section, const char* key) const {
  const auto line = FindKey(data_->lines, data_->index, section, key);
  if (!line) return std::nullopt;
  const std::string_view written = WrittenValue(data_->lines[*line].text);
  std::string text = UpToControl(written);
  const bool whole = text.size() == written.size();
  return Exact{std::move(text), static_cast<int>(*line) + 1, whole};
}

bool IniFile::Has(const char* section, const char* key) const {
  return FindKey(data_->lines, data_->index, section, key).has_value();
}

std::vector<IniFile::Entry> IniFile::Entries() const {
  std::vector<Entry> entries;
  std::string section;
  for (std::size_t i = 0; i < data_->lines.size(); ++i) {
    if (const auto name = SectionOf(data_->lines[i].text)) {
      section = *name;
    } else if (const auto key = KeyOf(data_->lines[i].text)) {
      entries.push_back({section, std::string(*key), static_cast<int>(i) + 1});
    }
  }
  return entries;
}

std::optional<long> IniFile::ReadNumber(const char* section, const char* key) const {
  const auto line = FindKey(data_->lines, data_->index, section, key);
  long value = 0;
  if (!line || !ParseInteger(ValueOf(data_->lines[*line].text), value)) return std::nullopt;
  return value;
}

// Beyond 32 bits a number is out of range, not cut to fit.
static bool Fits32(long value) {
  return value >= INT_MIN && value <= INT_MAX;
}

long IniFile::ReadInteger(const char* section, const char* key, long fallback) const {
  const auto value = ReadNumber(section, key);
  return value && Fits32(*value) ? *value : fallback;
}

int IniFile::ReadIndex(const char* section, const char* key, int fallback) const {
  const auto value = ReadNumber(section, key);
  if (!value) return fallback;
  return Fits32(*value) ? static_cast<int>(*value) : -1;
}

bool IniFile::ReadBool(const char* section, const char* key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(const char* section, const char* key, const std::string& value) {
  std::vector<IniLine>& lines = data_->lines;
  const std::string quoted = QuotedValue(UpToControl(value));
  if (const auto line = FindKey(lines, data_->index, section, key)) {
    // The same value keeps its line's bytes.
    if (ValueOf(lines[*line].text) == UpToControl(value)) return;
    // Rewritten on its own line: the key, what precedes the value and the line end stay.
    std::string& text = lines[*line].text;
    std::size_t valueStart = text.find('=') + 1;
    while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t')) {
      ++valueStart;
    }
    text = text.substr(0, valueStart) + quoted;
    lines[*line].changed = true;
    return;
  }
  const auto added = [this](std::string text) {
    return IniLine{std::move(text), data_->eol, {}, true, data_->windows1251};
  };
  const IniLine entry = added(std::string(key) + "=" + quoted);
  if (const auto range = FindSection(lines, data_->index, section)) {
    // After the section's last line that is not blank.
    std::size_t at = range->second;
    while (at > range->first + 1 && Trim(lines[at - 1].text).empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    data_->index.reset();  // the lines after it moved
    return;
  }
  if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(added(""));
  lines.push_back(added("[" + std::string(section) + "]"));
  lines.push_back(entry);
  data_->index.reset();
}

void IniFile::WriteInteger(const char* section, const char* key, long value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const char* section, const char* key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::Save() const {
  auto fail = [this](const std::string& what) {
    return SettingsError("Не удалось записать файл настроек \"" + path_ + "\": " + what);
  };
  if (!data_->readError.empty()) throw fail(data_->readError);
  std::string text = data_->byteOrderMark ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < data_->lines.size(); ++i) {
    const IniLine& line = data_->lines[i];
    if (!line.changed) {
      text += line.Raw();
    } else if (std::string cp1251; line.windows1251 && Utf8ToCp1251(line.text, cp1251)) {
      text += cp1251;
    } else {
      text += line.text;
    }
    // The file's last line, if it had no end, gets one only when lines follow it now.
    const bool last = i + 1 == data_->lines.size();
    text += line.end.empty() && !last ? data_->eol : line.end;
  }

  if (auto why = ReplaceContent(path_, text, data_->original)) throw fail(*why);
}

bool ParseDecimal(std::string_view text, long& value) {
  // The register's rule for a whole number, but for the plus a program never writes.
  std::int64_t parsed = 0;
  if (text.starts_with('+') || !tracker::ParseWholeNumber(text, parsed)) return false;
  value = static_cast<long>(parsed);
  return true;
}

std::string QuotedValue(const std::string& value) {
  const bool quote =
      !value.empty() &&
      (value.front() == ' ' || value.back() == ' ' || value.front() == '\t' ||
       value.back() == '\t' || (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  return quote ? "\"" + value + "\"" : value;
}

}  // namespace settings
