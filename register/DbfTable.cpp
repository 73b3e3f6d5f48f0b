#include "DbfTable.h"

#include <shapefil.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace reg {
namespace {

namespace fs = std::filesystem;

constexpr int kIntegerWidth = 11;
constexpr char kDeletedFlag = '*';

// shapelib puts ".dbf" in place of a file's own extension and looks for a
// code page file beside it; register files keep their names (cars.old,
// my.cars-srv), so the file it opens is the one named here.
thread_local const char* tableFile = nullptr;

// shapelib's own file access on tableFile, with every flush forced to the
// disk: a post that returned is on the disk even if the power goes next.
SAHooks DurableHooks(const std::string& path) {
  tableFile = path.c_str();
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.FOpen = [](const char* name, const char* access) -> SAFile {
    const std::size_t length = std::strlen(name);
    const bool table = length >= 4 && strcasecmp(name + length - 4, ".dbf") == 0;
    return table ? reinterpret_cast<SAFile>(std::fopen(tableFile, access)) : nullptr;
  };
  hooks.FFlush = [](SAFile file) -> int {
    FILE* stream = reinterpret_cast<FILE*>(file);
    const int flushed = std::fflush(stream);
    const int synced = ::fsync(fileno(stream));
    return flushed != 0 ? flushed : synced;
  };
  return hooks;
}

void StampToday(DBFHandle handle) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DBFSetLastModifiedDate(handle, local.tm_year, local.tm_mon + 1, local.tm_mday);
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::string SystemError() {
  return std::strerror(errno);
}

}  // namespace

DbfTable::~DbfTable() {
  if (handle_ != nullptr) DBFClose(handle_);
}

void DbfTable::SetTableName(std::string name) {
  if (Active()) throw TableError("Нельзя переименовать открытую таблицу");
  name_ = std::move(name);
}

void DbfTable::SetDirectory(std::string directory) {
  if (Active()) throw TableError("Нельзя переместить открытую таблицу");
  directory_ = std::move(directory);
}

std::string DbfTable::FilePath() const {
  const std::string file = name_.find('.') == std::string::npos ? name_ + ".DBF" : name_;
  const std::string exact = directory_ + file;
  std::error_code error;
  if (fs::exists(exact, error)) return exact;

  // A register carried over from a system that ignores letter case.
  std::string match;
  int matches = 0;
  for (const auto& entry : fs::directory_iterator(directory_.empty() ? "." : directory_, error)) {
    const std::string candidate = entry.path().filename().string();
    if (strcasecmp(candidate.c_str(), file.c_str()) == 0) {
      match = candidate;
      ++matches;
    }
  }
  return matches == 1 ? directory_ + match : exact;
}

bool DbfTable::Exists() const {
  std::error_code error;
  return Active() || fs::exists(FilePath(), error);
}

void DbfTable::Open() {
  if (Active()) return;
  const std::string path = FilePath();
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    throw TableError("Не удалось открыть таблицу " + Quoted(path) + ": " + SystemError());
  }
  SAHooks hooks = DurableHooks(path);
  handle_ = DBFOpenLL(path.c_str(), "rb+", &hooks);
  if (handle_ == nullptr) {
    throw TableError("Файл " + Quoted(path) + " не является таблицей dBase или повреждён");
  }
  try {
    LoadFile();
  } catch (...) {
    DBFClose(handle_);
    handle_ = nullptr;
    throw;
  }
  row_ = 0;
  Notify();
}

void DbfTable::LoadFile() {
  const std::string path = FilePath();
  std::ifstream in(path, std::ios::binary);
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  headerLength_ = handle_->nHeaderLength;
  recordLength_ = handle_->nRecordLength;
  const int records = DBFGetRecordCount(handle_);
  const std::size_t needed =
      static_cast<std::size_t>(headerLength_) +
      static_cast<std::size_t>(records) * static_cast<std::size_t>(recordLength_);
  if (!in.good() && !in.eof()) {
    throw TableError("Не удалось прочитать таблицу " + Quoted(path) + ": " + SystemError());
  }
  if (recordLength_ <= 0 || bytes_.size() < needed) {
    throw TableError("Таблица " + Quoted(path) +
                     " обрезана или повреждена: " + std::to_string(records) +
                     " записей не помещаются в " + std::to_string(bytes_.size()) + " байт");
  }

  fields_.clear();
  offsets_.clear();
  for (int i = 0; i < DBFGetFieldCount(handle_); ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(handle_, i, name, &width, &decimals);
    fields_.push_back({name, DBFGetNativeFieldType(handle_, i), width});
    offsets_.push_back(handle_->panFieldOffset[i]);
  }
  live_.clear();
  for (int record = 0; record < records; ++record) {
    if (bytes_[static_cast<std::size_t>(headerLength_ + record * recordLength_)] != kDeletedFlag) {
      live_.push_back(record);
    }
  }
}

void DbfTable::Close() {
  if (!Active()) return;
  state_ = State::Browse;
  pending_.clear();
  DBFClose(handle_);
  handle_ = nullptr;
  bytes_.clear();
  live_.clear();
  fields_.clear();
  offsets_.clear();
  row_ = 0;
  Notify();
}

void DbfTable::Create(const std::vector<FieldDef>& fields) {
  const std::string file = name_.find('.') == std::string::npos ? name_ + ".DBF" : name_;
  const std::string path = directory_ + file;
  SAHooks hooks = DurableHooks(path);
  DBFHandle handle = DBFCreateLL(path.c_str(), "LDID/201", &hooks);  // Windows-1251
  if (handle == nullptr) {
    throw TableError("Не удалось создать таблицу " + Quoted(path) + ": " + SystemError());
  }
  for (const FieldDef& field : fields) {
    const bool integer = field.type == 'N';
    if (DBFAddField(handle, field.name.c_str(), integer ? FTInteger : FTString,
                    integer ? kIntegerWidth : field.width, 0) < 0) {
      DBFClose(handle);
      throw TableError("Не удалось создать поле " + field.name + " в таблице " + Quoted(path));
    }
  }
  StampToday(handle);
  DBFClose(handle);
}

void DbfTable::RequireOpen() const {
  if (!Active()) throw TableError("Таблица " + name_ + " не открыта");
}

void DbfTable::First() {
  RequireOpen();
  row_ = 0;
  Notify();
}

void DbfTable::Next() {
  RequireOpen();
  if (row_ < RowCount()) ++row_;
  Notify();
}

void DbfTable::Last() {
  RequireOpen();
  row_ = RowCount() > 0 ? RowCount() - 1 : 0;
  Notify();
}

bool DbfTable::Eof() const {
  return !Active() || row_ >= RowCount();
}

void DbfTable::GoToRow(int row) {
  RequireOpen();
  row_ = std::clamp(row, 0, std::max(0, RowCount() - 1));
  Notify();
}

int DbfTable::FieldIndex(std::string_view field) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name.size() == field.size() &&
        strncasecmp(fields_[i].name.c_str(), field.data(), field.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  throw TableError("В таблице " + name_ + " нет поля " + std::string(field));
}

std::string DbfTable::RawField(int record, int field) const {
  const std::size_t start =
      static_cast<std::size_t>(headerLength_) +
      static_cast<std::size_t>(record) * static_cast<std::size_t>(recordLength_) +
      static_cast<std::size_t>(offsets_[static_cast<std::size_t>(field)]);
  std::string text = bytes_.substr(
      start, static_cast<std::size_t>(fields_[static_cast<std::size_t>(field)].width));
  text.erase(text.find_last_not_of(' ') + 1);
  if (fields_[static_cast<std::size_t>(field)].type == 'N') {
    text.erase(0, text.find_first_not_of(' '));
  }
  return text;
}

std::string DbfTable::FieldText(std::string_view field) const {
  RequireOpen();
  const int index = FieldIndex(field);
  if (Eof()) return {};
  return RawField(live_[static_cast<std::size_t>(row_)], index);
}

std::string DbfTable::Text(int row, std::string_view field) const {
  RequireOpen();
  if (row < 0 || row >= RowCount()) return {};
  return RawField(live_[static_cast<std::size_t>(row)], FieldIndex(field));
}

void DbfTable::Edit() {
  RequireOpen();
  if (Eof()) throw TableError("В таблице " + name_ + " нет строки для изменения");
  state_ = State::Edit;
  pending_.clear();
}

void DbfTable::Insert() {
  RequireOpen();
  state_ = State::Insert;
  pending_.clear();
}

void DbfTable::SetField(std::string_view field, std::string_view text) {
  RequireOpen();
  if (state_ == State::Browse) throw TableError("Таблица " + name_ + " не в режиме изменения");
  const int index = FieldIndex(field);
  const FieldDef& def = fields_[static_cast<std::size_t>(index)];
  std::string value(text);
  if (def.type == 'N') {
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0) {
      throw TableError("\"" + value + "\" не является целым числом (поле " + def.name + ")");
    }
    SetField(field, static_cast<std::int64_t>(number));
    return;
  }
  if (value.size() > static_cast<std::size_t>(def.width))
    value.resize(static_cast<std::size_t>(def.width));
  pending_.emplace_back(index, std::move(value));
}

void DbfTable::SetField(std::string_view field, std::int64_t value) {
  RequireOpen();
  if (state_ == State::Browse) throw TableError("Таблица " + name_ + " не в режиме изменения");
  const int index = FieldIndex(field);
  const FieldDef& def = fields_[static_cast<std::size_t>(index)];
  if (def.type != 'N') {
    SetField(field, std::string_view(std::to_string(value)));
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%*lld", def.width, static_cast<long long>(value));
  if (std::strlen(text) > static_cast<std::size_t>(def.width)) {
    throw TableError("Число " + std::to_string(value) + " не помещается в поле " + def.name);
  }
  pending_.emplace_back(index, text);
}

void DbfTable::Post() {
  RequireOpen();
  if (state_ == State::Browse) return;
  const bool inserting = state_ == State::Insert;
  const int record = inserting ? DBFGetRecordCount(handle_) : live_[static_cast<std::size_t>(row_)];
  auto pending = std::move(pending_);
  state_ = State::Browse;
  pending_.clear();

  if (inserting) {
    // Writing to the record after the last appends it, blank in every field.
    if (!DBFWriteAttributeDirectly(handle_, record, 0, const_cast<char*>(""))) {
      throw TableError("Не удалось добавить строку в таблицу " + name_);
    }
  }
  for (const auto& [field, value] : pending) {
    const FieldDef& def = fields_[static_cast<std::size_t>(field)];
    const int written =
        def.type == 'N'
            ? DBFWriteAttributeDirectly(handle_, record, field, const_cast<char*>(value.c_str()))
            : DBFWriteStringAttribute(handle_, record, field, value.c_str());
    if (!written) throw TableError("Не удалось записать поле " + def.name + " в таблицу " + name_);
  }
  StampToday(handle_);
  DBFUpdateHeader(handle_);
  if (std::ferror(reinterpret_cast<FILE*>(handle_->fp)) != 0) {
    throw TableError("Не удалось записать таблицу " + name_ + ": " + SystemError());
  }
  ReloadRecord(record);
  if (inserting) {
    live_.push_back(record);
    row_ = RowCount() - 1;
  }
  Notify();
}

void DbfTable::Cancel() {
  state_ = State::Browse;
  pending_.clear();
  Notify();
}

void DbfTable::Delete() {
  RequireOpen();
  if (Eof()) return;
  const int record = live_[static_cast<std::size_t>(row_)];
  if (!DBFMarkRecordDeleted(handle_, record, 1)) {
    throw TableError("Не удалось удалить строку из таблицы " + name_);
  }
  DBFUpdateHeader(handle_);
  ReloadRecord(record);
  live_.erase(live_.begin() + row_);
  if (row_ >= RowCount() && row_ > 0) --row_;
  Notify();
}

void DbfTable::Refresh() {
  if (!Active()) return;
  const int row = row_;
  Close();
  Open();
  GoToRow(row);
}

void DbfTable::ReloadRecord(int record) {
  // The file now holds what was just written: read that record and the
  // header back so the in-memory copy matches the disk byte for byte.
  const std::string path = FilePath();
  std::ifstream in(path, std::ios::binary);
  const std::size_t start =
      static_cast<std::size_t>(headerLength_) +
      static_cast<std::size_t>(record) * static_cast<std::size_t>(recordLength_);
  if (bytes_.size() < start + static_cast<std::size_t>(recordLength_)) {
    bytes_.resize(start + static_cast<std::size_t>(recordLength_));
  }
  in.read(bytes_.data(), headerLength_);
  in.seekg(static_cast<std::streamoff>(start));
  in.read(bytes_.data() + start, recordLength_);
  if (!in) throw TableError("Не удалось перечитать таблицу " + Quoted(path));
}

void DbfTable::EnableControls() {
  if (detached_ > 0) --detached_;
  Notify();
}

void DbfTable::Notify() {
  if (detached_ == 0 && observer_) observer_();
}

}  // namespace reg
