#include "DbfTable.h"

#include <fcntl.h>
#include <shapefil.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

namespace reg {
namespace {

namespace fs = std::filesystem;

constexpr int kIntegerWidth = 11;
constexpr char kDeletedFlag = '*';
constexpr char kEndOfFile = 0x1A;
constexpr int kHeaderFixedPart = 32;

// The Clipper convention, which Clipper, Harbour and xHarbour programs and
// many other dBase engines honour: the header (append) lock is the byte at
// 1,000,000,000 and record N's lock the byte at 1,000,000,000 + N, far past
// any data so that locks never hide data from readers. Holding the header
// byte and every record byte excludes appenders, record editors and file
// locks alike.
constexpr off_t kLockStart = 1'000'000'000;
constexpr off_t kLockLength = 1'000'000'001;

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::string SystemError(int error = errno) {
  return std::strerror(error);
}

// shapelib puts ".dbf" in place of a file's own extension, looks for a code
// page file beside it and removes one it does not write. Register files keep
// their names (cars.old, my.cars-srv) and the folder holds nothing of ours
// but them, so its file access is held to the one file named here. A file it
// creates must be new (two workstations may create at once), and the first
// failure of any write is kept so that a create on a full disk is noticed.
thread_local const char* hookFile = nullptr;
thread_local int hookError = 0;

void NoteError(int error) {
  if (hookError == 0) hookError = error != 0 ? error : EIO;
}

SAHooks TableHooks(const std::string& path) {
  hookFile = path.c_str();
  hookError = 0;
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.FOpen = [](const char* name, const char* access) -> SAFile {
    const std::size_t length = std::strlen(name);
    if (length < 4 || strcasecmp(name + length - 4, ".dbf") != 0) return nullptr;
    if (access[0] != 'w') return reinterpret_cast<SAFile>(std::fopen(hookFile, access));
    const int fd = ::open(hookFile, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      NoteError(errno);
      return nullptr;
    }
    return reinterpret_cast<SAFile>(fdopen(fd, "wb+"));
  };
  hooks.FWrite = [](void* data, SAOffset size, SAOffset count, SAFile file) -> SAOffset {
    const std::size_t written = std::fwrite(data, size, count, reinterpret_cast<FILE*>(file));
    if (written != count) NoteError(errno);
    return written;
  };
  hooks.FFlush = [](SAFile file) -> int {
    FILE* stream = reinterpret_cast<FILE*>(file);
    if (std::fflush(stream) != 0 || ::fsync(fileno(stream)) != 0) {
      NoteError(errno);
      return -1;
    }
    return 0;
  };
  hooks.FClose = [](SAFile file) -> int {
    FILE* stream = reinterpret_cast<FILE*>(file);
    // fclose only flushes; the new file must be on the disk.
    if (std::fflush(stream) != 0 || ::fsync(fileno(stream)) != 0) NoteError(errno);
    if (std::fclose(stream) != 0) NoteError(errno);
    return 0;
  };
  hooks.Remove = [](const char*) -> int { return 0; };
  return hooks;
}

void PutLittleEndian(char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetLittleEndian(const char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}

std::tm Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The header's date (year - 1900, month, day) and record count.
std::string DateAndCount(int records) {
  const std::tm local = Today();
  std::string bytes(7, '\0');
  bytes[0] = static_cast<char>(local.tm_year % 256);
  bytes[1] = static_cast<char>(local.tm_mon + 1);
  bytes[2] = static_cast<char>(local.tm_mday);
  PutLittleEndian(bytes.data() + 3, static_cast<std::uint32_t>(records), 4);
  return bytes;
}

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

bool ReadAll(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, data, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

DbfTable::~DbfTable() {
  if (fd_ >= 0) ::close(fd_);
}

void DbfTable::SetTableName(std::string name) {
  if (Active()) throw TableError("Нельзя переименовать открытую таблицу");
  name_ = std::move(name);
}

void DbfTable::SetDirectory(std::string directory) {
  if (Active()) throw TableError("Нельзя переместить открытую таблицу");
  directory_ = std::move(directory);
}

std::string DbfTable::FileName() const {
  return name_.find('.') == std::string::npos ? name_ + ".DBF" : name_;
}

std::string DbfTable::FilePath() const {
  if (Active()) return path_;
  const std::string file = FileName();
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

void DbfTable::Fail(const std::string& what) const {
  throw TableError(what + " " + Quoted(path_) + ": " + SystemError());
}

void DbfTable::Open() {
  if (Active()) return;
  path_ = FilePath();
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) Fail("Не удалось открыть таблицу");
  try {
    ReadLayout();
    ReadFile();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  row_ = 0;
  Notify();
}

void DbfTable::ReadLayout() {
  // shapelib reads the fields through a file of its own; no lock is held
  // here, so closing it releases none.
  SAHooks hooks = TableHooks(path_);
  DBFHandle handle = DBFOpenLL(path_.c_str(), "rb", &hooks);
  if (handle == nullptr) {
    throw TableError("Файл " + Quoted(path_) + " не является таблицей dBase или повреждён");
  }
  fields_.clear();
  offsets_.clear();
  for (int i = 0; i < DBFGetFieldCount(handle); ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(handle, i, name, &width, &decimals);
    fields_.push_back({name, DBFGetNativeFieldType(handle, i), width});
    offsets_.push_back(handle->panFieldOffset[i]);
  }
  headerLength_ = handle->nHeaderLength;
  recordLength_ = handle->nRecordLength;
  DBFClose(handle);
}

void DbfTable::ReadFile() {
  char header[kHeaderFixedPart];
  struct stat status {};
  if (::fstat(fd_, &status) != 0) Fail("Не удалось прочитать таблицу");
  if (!ReadAll(fd_, header, sizeof header, 0)) Fail("Не удалось прочитать таблицу");
  const std::uint32_t records = GetLittleEndian(header + 4, 4);
  if (static_cast<int>(GetLittleEndian(header + 8, 2)) != headerLength_ ||
      static_cast<int>(GetLittleEndian(header + 10, 2)) != recordLength_ || recordLength_ <= 0) {
    throw TableError("Структура таблицы " + Quoted(path_) +
                     " изменилась, пока она была открыта. Откройте её снова");
  }
  const std::uint64_t needed =
      static_cast<std::uint64_t>(headerLength_) +
      static_cast<std::uint64_t>(records) * static_cast<std::uint64_t>(recordLength_);
  if (records > 0x7FFFFFFF || static_cast<std::uint64_t>(status.st_size) < needed) {
    throw TableError("Таблица " + Quoted(path_) +
                     " обрезана или повреждена: " + std::to_string(records) +
                     " записей не помещаются в " + std::to_string(status.st_size) + " байт");
  }
  bytes_.resize(needed);
  if (!ReadAll(fd_, bytes_.data(), bytes_.size(), 0)) Fail("Не удалось прочитать таблицу");
  records_ = static_cast<int>(records);
  size_ = status.st_size;
  modified_ = status.st_mtim;
  live_.clear();
  for (int record = 0; record < records_; ++record) {
    if (bytes_[static_cast<std::size_t>(headerLength_) +
               static_cast<std::size_t>(record) * static_cast<std::size_t>(recordLength_)] !=
        kDeletedFlag) {
      live_.push_back(record);
    }
  }
}

bool DbfTable::ChangedOnDisk() const {
  if (!Active()) return false;
  struct stat status {};
  char header[kHeaderFixedPart];
  if (::fstat(fd_, &status) != 0 || !ReadAll(fd_, header, sizeof header, 0)) return true;
  return status.st_size != size_ || status.st_mtim.tv_sec != modified_.tv_sec ||
         status.st_mtim.tv_nsec != modified_.tv_nsec ||
         std::memcmp(header, bytes_.data(), sizeof header) != 0;
}

void DbfTable::Close() {
  if (!Active()) return;
  state_ = State::Browse;
  pending_.clear();
  locks_ = 0;
  ::close(fd_);
  fd_ = -1;
  bytes_.clear();
  live_.clear();
  fields_.clear();
  offsets_.clear();
  records_ = 0;
  row_ = 0;
  Notify();
}

void DbfTable::Create(const std::vector<FieldDef>& fields) {
  const std::string path = directory_ + FileName();
  SAHooks hooks = TableHooks(path);
  DBFHandle handle = DBFCreateLL(path.c_str(), "LDID/201", &hooks);  // Windows-1251
  if (handle == nullptr) {
    const int error = hookError != 0 ? hookError : errno;
    if (error == EEXIST) return;  // another workstation made it just now
    throw TableError("Не удалось создать таблицу " + Quoted(path) + ": " + SystemError(error));
  }
  std::string failure;
  for (const FieldDef& field : fields) {
    const bool integer = field.type == 'N';
    if (DBFAddField(handle, field.name.c_str(), integer ? FTInteger : FTString,
                    integer ? kIntegerWidth : field.width, 0) < 0) {
      failure = "Не удалось создать поле " + field.name + " в таблице " + Quoted(path);
      break;
    }
  }
  const std::tm today = Today();
  DBFSetLastModifiedDate(handle, today.tm_year, today.tm_mon + 1, today.tm_mday);
  DBFClose(handle);
  if (failure.empty() && hookError != 0) {
    failure = "Не удалось создать таблицу " + Quoted(path) + ": " + SystemError(hookError);
  }
  if (!failure.empty()) {
    ::unlink(path.c_str());  // half a table would be taken for a damaged one for good
    throw TableError(failure);
  }
}

void DbfTable::Lock() {
  RequireOpen();
  if (locks_++ > 0) return;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockStart;
  lock.l_len = kLockLength;
  const auto deadline = std::chrono::steady_clock::now() + lockWait_;
  while (::fcntl(fd_, F_SETLK, &lock) != 0) {
    const int error = errno;
    if ((error != EACCES && error != EAGAIN && error != EINTR) ||
        std::chrono::steady_clock::now() >= deadline) {
      locks_ = 0;
      if (error == EACCES || error == EAGAIN) {
        throw TableError("Файл " + Quoted(path_) +
                         " используется другой программой. Повторите попытку позже");
      }
      throw TableError("Не удалось заблокировать файл " + Quoted(path_) + ": " +
                       SystemError(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Others may have written since the file was read here. The header, size
  // and time tell of any append or delete; a row rewritten in place within
  // the file time's granularity is caught when it is written over (Post and
  // Delete compare the record on disk).
  if (ChangedOnDisk()) {
    const int record = Eof() ? -1 : live_[static_cast<std::size_t>(row_)];
    try {
      ReadFile();
    } catch (...) {
      Unlock();
      throw;
    }
    StayOnRecord(record);
  }
}

bool DbfTable::StandsOnDisk(const RowImage& shown) {
  std::string onDisk(static_cast<std::size_t>(recordLength_), '\0');
  const off_t offset = static_cast<off_t>(headerLength_) +
                       static_cast<off_t>(shown.record) * static_cast<off_t>(recordLength_);
  if (shown.record >= 0 && shown.record < records_ &&
      ReadAll(fd_, onDisk.data(), onDisk.size(), offset) && onDisk == shown.bytes) {
    return true;
  }
  ReadFile();
  StayOnRecord(shown.record);
  Notify();
  return false;
}

void DbfTable::Unlock() {
  if (locks_ == 0 || --locks_ > 0 || !Active()) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockStart;
  lock.l_len = kLockLength;
  ::fcntl(fd_, F_SETLK, &lock);
}

void DbfTable::StayOnRecord(int record) {
  const auto found = std::lower_bound(live_.begin(), live_.end(), record);
  row_ = record < 0 ? RowCount() : static_cast<int>(found - live_.begin());
  if (row_ >= RowCount() && RowCount() > 0 && record >= 0) row_ = RowCount() - 1;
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

int DbfTable::FindField(std::string_view field) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name.size() == field.size() &&
        strncasecmp(fields_[i].name.c_str(), field.data(), field.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int DbfTable::FieldIndex(std::string_view field) const {
  const int index = FindField(field);
  if (index < 0) throw TableError("В таблице " + name_ + " нет поля " + std::string(field));
  return index;
}

std::string DbfTable::RecordBytes(int record) const {
  return bytes_.substr(
      static_cast<std::size_t>(headerLength_) +
          static_cast<std::size_t>(record) * static_cast<std::size_t>(recordLength_),
      static_cast<std::size_t>(recordLength_));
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

DbfTable::RowImage DbfTable::Image(int row) const {
  RequireOpen();
  if (row < 0 || row >= RowCount()) return {};
  const int record = live_[static_cast<std::size_t>(row)];
  return {record, RecordBytes(record)};
}

bool DbfTable::IsNumber(std::string_view field) const {
  const int index = FindField(field);
  return index >= 0 && fields_[static_cast<std::size_t>(index)].type == 'N';
}

int DbfTable::RowOf(int record) const {
  const auto found = std::lower_bound(live_.begin(), live_.end(), record);
  return found != live_.end() && *found == record ? static_cast<int>(found - live_.begin()) : -1;
}

void DbfTable::Edit() {
  RequireOpen();
  if (Eof()) throw TableError("В таблице " + name_ + " нет строки для изменения");
  Edit(Image(row_));
}

void DbfTable::Edit(RowImage shown) {
  RequireOpen();
  if (shown.record < 0) throw TableError("В таблице " + name_ + " нет строки для изменения");
  editing_ = std::move(shown);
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
  value.resize(static_cast<std::size_t>(def.width), ' ');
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
  const auto pending = std::move(pending_);
  const RowImage editing = std::move(editing_);
  state_ = State::Browse;
  pending_.clear();

  WriteLock lock(*this);
  const int record = inserting ? records_ : editing.record;
  std::string bytes;
  if (inserting) {
    bytes.assign(static_cast<std::size_t>(recordLength_), ' ');
  } else {
    if (!StandsOnDisk(editing)) {
      throw TableError("Строку таблицы " + Quoted(path_) +
                       " изменила или удалила другая программа. Таблица перечитана, "
                       "изменения не записаны");
    }
    bytes = editing.bytes;
  }
  for (const auto& [field, value] : pending) {
    bytes.replace(static_cast<std::size_t>(offsets_[static_cast<std::size_t>(field)]), value.size(),
                  value);
  }
  WriteRecord(record, bytes, inserting);
  StayOnRecord(record);
  Notify();
}

void DbfTable::WriteRecord(int record, const std::string& bytes, bool append) {
  const off_t offset = static_cast<off_t>(headerLength_) +
                       static_cast<off_t>(record) * static_cast<off_t>(recordLength_);
  const int records = append ? records_ + 1 : records_;
  const std::string header = DateAndCount(records);
  std::string written = bytes;
  if (append) written += kEndOfFile;
  // What the write covers, to be put back if it fails.
  std::string before;
  if (append) {
    before.resize(
        std::min(written.size(), static_cast<std::size_t>(std::max<off_t>(size_ - offset, 0))));
    if (!ReadAll(fd_, before.data(), before.size(), offset)) Fail("Не удалось прочитать таблицу");
  } else {
    before = RecordBytes(record);
  }

  // The record reaches the disk before the header counts it, so that a
  // reader, a crash or a failure never finds a counted row that is not whole.
  bool done = WriteAll(fd_, written.data(), written.size(), offset) && ::fdatasync(fd_) == 0 &&
              WriteAll(fd_, header.data(), header.size(), 1) && ::fdatasync(fd_) == 0;
  if (!done) {
    const int error = errno;
    // Put back what the file held: its length, the bytes the write covered
    // and the header.
    if (append) ::ftruncate(fd_, size_);
    WriteAll(fd_, before.data(), before.size(), offset);
    WriteAll(fd_, bytes_.data() + 1, header.size(), 1);
    ::fdatasync(fd_);
    errno = error;
    Fail("Не удалось записать таблицу");
  }

  if (append) {
    bytes_.append(bytes);
    records_ = records;
    live_.push_back(record);
  } else {
    bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    const auto live = std::find(live_.begin(), live_.end(), record);
    if (bytes[0] == kDeletedFlag && live != live_.end()) live_.erase(live);
  }
  bytes_.replace(1, header.size(), header);
  struct stat status {};
  if (::fstat(fd_, &status) == 0) {
    size_ = status.st_size;
    modified_ = status.st_mtim;
  }
}

void DbfTable::Cancel() {
  state_ = State::Browse;
  pending_.clear();
  Notify();
}

void DbfTable::Delete() {
  RequireOpen();
  if (Eof()) return;
  const RowImage shown = Image(row_);
  WriteLock lock(*this);
  if (!StandsOnDisk(shown)) {
    throw TableError("Строку таблицы " + Quoted(path_) +
                     " изменила или удалила другая программа. Таблица перечитана, "
                     "строка не удалена");
  }
  std::string bytes = shown.bytes;
  bytes[0] = kDeletedFlag;
  WriteRecord(shown.record, bytes, false);
  StayOnRecord(shown.record);
  Notify();
}

void DbfTable::Refresh() {
  if (!Active()) return;
  const int record = Eof() ? -1 : live_[static_cast<std::size_t>(row_)];
  struct stat onDisk {
  }, open{};
  if (::stat(path_.c_str(), &onDisk) != 0 || ::fstat(fd_, &open) != 0 ||
      onDisk.st_ino != open.st_ino || onDisk.st_dev != open.st_dev) {
    // The file was replaced: open whatever now has its name.
    const int row = row_;
    Close();
    Open();
    GoToRow(row);
    return;
  }
  ReadFile();
  StayOnRecord(record);
  Notify();
}

void DbfTable::EnableControls() {
  if (detached_ > 0) --detached_;
  Notify();
}

void DbfTable::Notify() {
  if (detached_ == 0 && observer_) observer_();
}

}  // namespace reg
