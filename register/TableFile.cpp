/*
 * Keeps one open table file in step with other programs: known_ holds the header and file identity
 * last seen, and sequence_ the change log's count at that time. Open reads only the layout and
 * leaves the record count at zero, so ReadRecords has to run before Record or Scan find anything.
 * A store goes Lock, Write, then Unlock, with UndoWrite before the Unlock if the rest of the store
 * failed. Write and UndoWrite refresh known_ and then call NoteChange, so that our own writes do
 * not look like changes from outside and other views learn which record to read.
 */
#include "TableFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "FileIo.h"
#include "FileLock.h"
#include "RegularFile.h"

namespace reg {
namespace {

constexpr std::size_t kCacheBytes = 64 * 1024;
constexpr std::size_t kScanBytes = 1024 * 1024;

// On false errno is set for Fail, and the first bytes may already be in the file.
bool WriteAll(int fd, const char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const std::int64_t written = files::WriteAt(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    // Writing zero bytes sets no errno; it is taken for a full disk, since trying on could loop
    // forever.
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

// Reads up to size bytes; fewer only at the end of the file. -1 on an error.
std::int64_t ReadUpTo(int fd, char* data, std::size_t size, std::int64_t offset) {
  std::size_t total = 0;
  while (total < size) {
    const std::int64_t got =
        files::ReadAt(fd, data + total, size - total, offset + static_cast<std::int64_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(total);
}

// A file that ends early fails here just as a read error does. A size of zero succeeds, which
// Write needs when it appends to a file that ends at its last record.
bool ReadAll(int fd, char* data, std::size_t size, std::int64_t offset) {
  return ReadUpTo(fd, data, size, offset) == static_cast<std::int64_t>(size);
}

}  // namespace

bool TableFile::State::operator==(const State& other) const {
  return file == other.file && header == other.header;
}

// Reads errno, so nothing that may change it can come between the failed call and this one; Write
// saves and restores it around PutBack for that reason.
void TableFile::Fail(const std::string& what) const {
  throw TableError(what + " \"" + path_ + "\": " + std::strerror(errno));
}

// Whatever was open is closed first, even if the new file then proves unusable. After a failure
// the object is closed, but Path still names the file that was tried.
void TableFile::Open(const std::string& path, bool readOnly) {
  Close();
  path_ = path;
  readOnly_ = readOnly;
  const files::Opened opened = files::OpenRegular(path, readOnly ? O_RDONLY : O_RDWR);
  if (opened.fd < 0) {
    if (opened.refusal == files::Refusal::System) {
      errno = opened.error;
      if (errno == EOPNOTSUPP) {
        // GVFS, for one, opens no existing file for reading and writing.
        throw TableError("Не удалось открыть таблицу \"" + path +
                         "\": файловая система её папки не открывает файлы для чтения и записи "
                         "сразу (так делает GVFS). Подключите папку средствами системы "
                         "(mount -t cifs или NFS) и откройте реестр по тому пути");
      }
      Fail("Не удалось открыть таблицу");
    }
    throw TableError("Файл \"" + path + "\" не открыт как таблица: " + files::Describe(opened));
  }
  fd_ = opened.fd;

  // Two reads: the fixed part tells how long the whole header is, then all of it is read from
  // offset 0 for ParseLayout. A header no longer than the fixed part is refused, and so is a file
  // shorter than its own header.
  std::string header(kHeaderFixedPart, '\0');
  std::optional<Layout> layout;
  if (ReadAll(fd_, header.data(), header.size(), 0)) {
    header.resize(static_cast<std::size_t>(ReadFixedHeader(header).headerLength));
    if (header.size() > kHeaderFixedPart && ReadAll(fd_, header.data(), header.size(), 0)) {
      layout = ParseLayout(header);
    }
  }
  if (!layout) {
    Close();
    throw TableError("Файл \"" + path + "\" не является таблицей dBase или повреждён");
  }
  layout_ = std::move(*layout);
}

void TableFile::Close() {
  if (fd_ >= 0) files::Close(fd_);  // and with it every lock this process held on the file
  fd_ = -1;
  layout_ = {};
  records_ = 0;
  known_ = {};
  sequence_ = kNoSequence;
  undo_ = {};
  cache_.clear();
  cacheFirst_ = -1;
  intentBeside_ = false;
}

// The descriptor, cache and undo data change places together. A member added to the class has to
// be added here too, or it would stay behind with the wrong file.
void TableFile::Swap(TableFile& other) {
  std::swap(path_, other.path_);
  std::swap(fd_, other.fd_);
  std::swap(readOnly_, other.readOnly_);
  std::swap(layout_, other.layout_);
  std::swap(records_, other.records_);
  std::swap(known_, other.known_);
  std::swap(undo_, other.undo_);
  std::swap(sequence_, other.sequence_);
  std::swap(cache_, other.cache_);
  std::swap(cacheFirst_, other.cacheFirst_);
  std::swap(cacheCount_, other.cacheCount_);
  std::swap(intentBeside_, other.intentBeside_);
}

void TableFile::Lock(std::chrono::milliseconds wait) {
  // Only a writer locks; a reader's file is never written.
  if (readOnly_) throw TableError("Таблица \"" + path_ + "\" открыта только для чтения");
  LockTableFile(fd_, path_, wait);
}

void TableFile::Unlock() {
  undo_ = {};  // others may write from now on
  UnlockTableFile(fd_);
}

// Same is also the answer when the path or the open file cannot be examined for some other reason,
// so a passing error is not taken for a lost file.
TableFile::AtPath TableFile::CheckPath() const {
  files::Identity atPath, open;
  if (!files::IdentityAt(path_, atPath)) {
    return errno == ENOENT || errno == ENOTDIR ? AtPath::Missing : AtPath::Same;
  }
  if (!files::IdentityOf(fd_, open)) return AtPath::Same;
  if (atPath.device != open.device || atPath.file != open.file) return AtPath::Replaced;
  return open.removed ? AtPath::Missing : AtPath::Same;
}

// A header that cannot be read becomes all zeros, so that it differs from one that was read
// properly and Changed reports it.
TableFile::State TableFile::Current() const {
  State state;
  // The header before the size: a writer adds a record before it counts
  // it, so a size read afterwards covers every record the header counts.
  if (!ReadAll(fd_, state.header.data(), state.header.size(), 0)) state.header.fill('\0');
  files::IdentityOf(fd_, state.file);
  return state;
}

bool TableFile::Changed() const {
  return !(Current() == known_);
}

TableFile::ChangeLog TableFile::ReadChangeLog() const {
  // One byte more than GetNote may fill, for the terminator at which the parsing below stops.
  char text[kChangeLogBytes + 1];
  const std::int64_t length = files::GetNote(fd_, kChangeLogAttribute, text, kChangeLogBytes);
  ChangeLog log;
  if (length < 0 && errno == ENODATA) log.known = true;  // nothing noted yet
  if (length <= 0) return log;
  text[length] = '\0';
  char* at = text;
  char* end = nullptr;
  log.sequence = std::strtoull(at, &end, 10);
  if (end == at) return {};
  if (*end == '@') {
    at = end + 1;
    end = std::strchr(at, ' ');
    if (end == nullptr) end = at + std::strlen(at);
    log.stamp.assign(at, end);
  }
  for (at = end; *at == ' '; at = end) {
    const long record = std::strtol(at, &end, 10);
    if (end == at || record < 0 || record > INT_MAX) return {};
    log.records.push_back(static_cast<int>(record));
  }
  log.known = *at == '\0';
  return log.known ? log : ChangeLog{};
}

// A time of 1500000000 ns and a size of 4096 give "1.500000000.4096". The nanoseconds are not
// padded, which is enough because stamps are only compared for equality.
std::string TableFile::Stamp(const State& state) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  return std::to_string(state.file.modified / kSecond) + "." +
         std::to_string(state.file.modified % kSecond) + "." + std::to_string(state.file.size);
}

// known_ must already describe the file after the change, since its stamp goes into the log.
void TableFile::NoteChange(int record, const State& before) {
  ChangeLog log = ReadChangeLog();
  // Another program wrote since the last change noted: no view may take
  // the log's word for what changed before this one.
  const bool unnoted = !log.stamp.empty() && log.stamp != Stamp(before);
  // sequence_ moves on only if this view had seen all the changes logged before. Otherwise it
  // stays, so that the next ReadRecords still picks up the ones it missed.
  const bool current = log.known && log.sequence == sequence_ && !unnoted;
  log.records.push_back(record);
  if (log.records.size() > kChangeLogRecords) log.records.erase(log.records.begin());
  // The jump is 65 while the list keeps at most 64 names: a view that last saw 10 finds 75, needs
  // 65 names and so reads every record.
  log.sequence += unnoted ? kChangeLogRecords + 1 : 1;
  std::string text = std::to_string(log.sequence) + "@" + Stamp(known_);
  for (const int changed : log.records) text += " " + std::to_string(changed);
  // Where the file system keeps no such attribute, others read every record.
  if (files::SetNote(fd_, kChangeLogAttribute, text) && current) {
    sequence_ = log.sequence;
  }
}

TableFile::Reading TableFile::ReadRecords(const std::vector<int>& deletedBefore) {
  // The log before the records: a change made meanwhile is read again next time.
  const ChangeLog log = ReadChangeLog();
  // The old identity, count and sequence are kept aside before being overwritten; they decide
  // below whether a partial read is enough.
  const State before = known_;
  const int recordsBefore = records_;
  const std::uint64_t sequenceBefore = sequence_;
  sequence_ = log.known ? log.sequence : kNoSequence;

  // What is seen now is what was read, also when it proves damaged: the
  // damage is reported once, not again until the file changes.
  known_ = Current();
  // Stays zero if a check below throws, so that Record and Scan give nothing from a table that
  // failed it.
  records_ = 0;
  DropCache();
  const FixedHeader fixed =
      ReadFixedHeader(std::string_view(known_.header.data(), kHeaderFixedPart));
  if (fixed.headerLength != layout_.headerLength || fixed.recordLength != layout_.recordLength) {
    throw TableError("Структура таблицы \"" + path_ +
                     "\" изменилась, пока она была открыта. Откройте её снова");
  }
  // Worked out in 64 bits: 50 million records of 200 bytes take 10 billion bytes. A longer file
  // passes, as it may hold the end mark or a record not yet counted.
  const std::uint64_t needed =
      static_cast<std::uint64_t>(layout_.headerLength) +
      std::uint64_t{fixed.records} * static_cast<std::uint64_t>(layout_.recordLength);
  if (fixed.records > INT_MAX || static_cast<std::uint64_t>(known_.file.size) < needed) {
    throw TableError("Таблица \"" + path_ +
                     "\" обрезана или повреждена: " + std::to_string(fixed.records) +
                     " записей не помещаются в " + std::to_string(known_.file.size) + " байт");
  }
  records_ = static_cast<int>(fixed.records);

  // Changes that the log accounts for, on the same file, that only added
  // records: those records and the ones the log names are read, not all.
  const std::uint64_t logged = log.sequence - sequenceBefore;
  const bool followed = log.known && sequenceBefore != kNoSequence &&
                        log.sequence > sequenceBefore && logged <= log.records.size() &&
                        before.file.device == known_.file.device &&
                        before.file.file == known_.file.file && records_ >= recordsBefore;
  Reading reading;
  reading.partial = followed;
  std::vector<int>& deleted = reading.deleted;
  if (followed) {
    deleted = deletedBefore;
    for (std::size_t i = log.records.size() - logged; i < log.records.size(); ++i) {
      const int record = log.records[i];
      if (record >= recordsBefore || record >= records_) continue;  // read with the new ones
      reading.changed.push_back(record);
      const std::string_view bytes = Record(record);
      // The search needs deletedBefore in ascending order, and gives both the old flag and the
      // place to insert. A record the log names twice alters deleted once, though it stands twice
      // in changed.
      const auto at = std::lower_bound(deleted.begin(), deleted.end(), record);
      const bool wasDeleted = at != deleted.end() && *at == record;
      const bool isDeleted = !bytes.empty() && bytes[0] == kDeletedFlag;
      if (isDeleted && !wasDeleted) deleted.insert(at, record);
      if (!isDeleted && wasDeleted) deleted.erase(at);
    }
    DropCache();
  }
  // After a partial read only the added records are scanned. Their numbers are higher than those
  // already in deleted, so appending keeps the order.
  Scan(
      [&](int record, std::string_view bytes) {
        if (bytes[0] == kDeletedFlag) deleted.push_back(record);
        return true;
      },
      followed ? recordsBefore : 0);
  return reading;
}

// The view points into cache_ and holds only until a later call loads another block or a write
// alters it. A number out of range, a read error and a file cut short all give an empty view.
std::string_view TableFile::Record(int record) const {
  if (record < 0 || record >= records_) return {};
  const int length = layout_.recordLength;
  if (cacheFirst_ < 0 || record < cacheFirst_ || record >= cacheFirst_ + cacheCount_) {
    // Blocks start at multiples of perBlock, so neighbours share one read in either direction.
    // Records of 100 bytes go 655 to a block, and record 1000 loads 655 to 1309. A record larger
    // than the cache size gets a block of its own.
    const int perBlock = std::max<int>(1, static_cast<int>(kCacheBytes) / length);
    cacheFirst_ = record / perBlock * perBlock;
    cache_.resize(static_cast<std::size_t>(std::min(perBlock, records_ - cacheFirst_) * length));
    const std::int64_t got =
        ReadUpTo(fd_, cache_.data(), cache_.size(),
                 layout_.headerLength + static_cast<std::int64_t>(cacheFirst_) * length);
    // Only whole records count. After a failed read this is 0, so the next call tries the file
    // again.
    cacheCount_ = got < 0 ? 0 : static_cast<int>(got / length);
  }
  if (record >= cacheFirst_ + cacheCount_) return {};
  return std::string_view(cache_).substr(static_cast<std::size_t>(record - cacheFirst_) * length,
                                         static_cast<std::size_t>(length));
}

void TableFile::Scan(const std::function<bool(int, std::string_view)>& visit, int from) {
  const auto length = static_cast<std::size_t>(layout_.recordLength);
  ScanChunks(
      [&](int first, std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size() / length; ++i) {
          if (!visit(first + static_cast<int>(i), bytes.substr(i * length, length))) return false;
        }
        return true;
      },
      from);
}

// The bytes given to visit are overwritten by the next run. Record numbers jump where a hole was
// passed over, yet zero-filled records can still turn up inside a run, since holes are looked for
// only at its start.
void TableFile::ScanChunks(const std::function<bool(int, std::string_view)>& visit, int from) {
  const std::int64_t header = layout_.headerLength, length = layout_.recordLength;
  const int perChunk =
      std::max<int>(1, static_cast<int>(kScanBytes / static_cast<std::size_t>(length)));
  std::string chunk;
  for (int record = std::max(from, 0); record < records_;) {
    std::int64_t at = header + record * length;
    // Holes read as zeros: no record lying wholly in one is deleted or
    // holds a serial number, and reading them would take as long as the
    // file claims to be.
    const std::int64_t data = files::NextData(fd_, at);
    if (data < 0) return;
    if (data > at) {
      // Rounded down so that a record reaching out of the hole is still read: with a header of
      // 100, a length of 50 and data from 4096, this gives record 79, which starts at 4050. The
      // limit comes before the cast, as a distant offset may not fit an int.
      record = static_cast<int>(std::min<std::int64_t>((data - header) / length, records_));
      if (record >= records_) return;
      at = header + record * length;
    }
    chunk.resize(static_cast<std::size_t>(std::min(perChunk, records_ - record) * length));
    const std::int64_t got = ReadUpTo(fd_, chunk.data(), chunk.size(), at);
    const int whole = got < 0 ? 0 : static_cast<int>(got / length);
    // Without a whole record there is no progress, and the loop would not end.
    if (whole == 0) return;
    if (!visit(record, std::string_view(chunk).substr(0, static_cast<std::size_t>(whole * length))))
      return;
    record += whole;
  }
}

bool TableFile::PutBack(const Undo& undo) {
  // The count first, so that no reader finds it counting a cut record.
  // Each step is tried even when one before it failed.
  bool undone = WriteAll(fd_, undo.header.data(), undo.header.size(), 1);
  // For an append at offset 1000 to a file of 1001 bytes, the file is cut back to 1001 and the one
  // byte saved from 1000 is written again below.
  if (undo.appended) undone = files::Truncate(fd_, undo.size) && undone;
  undone = WriteAll(fd_, undo.bytes.data(), undo.bytes.size(), undo.offset) && undone;
  return files::SyncData(fd_) && undone;
}

// Call it under the lock, with a full record in bytes; for an append the record number must equal
// Records(), since the offset comes from it.
void TableFile::Write(int record, const std::string& bytes, bool append) {
  if (append && records_ == INT_MAX) {
    throw TableError("Таблица \"" + path_ + "\" заполнена: в ней " + std::to_string(INT_MAX) +
                     " записей, больше не помещается");
  }
  const std::int64_t offset =
      layout_.headerLength + static_cast<std::int64_t>(record) * layout_.recordLength;
  const int records = append ? records_ + 1 : records_;
  // Rewritten for a change in place too, with the same count, because these header bytes also
  // carry the date.
  const std::string header = DateAndCount(static_cast<std::uint32_t>(records));
  std::string written = bytes;
  if (append) written += kEndOfFile;

  // What the write covers, to be put back if it fails or is undone.
  undo_ = {};
  files::Identity status;
  if (!files::IdentityOf(fd_, status)) Fail("Не удалось прочитать таблицу");
  // Only bytes that exist are saved. A change in place keeps the whole old record; an append keeps
  // what lay past the last one, often just the end mark.
  Undo undo{offset,
            std::string(std::min(written.size(), static_cast<std::size_t>(std::max<std::int64_t>(
                                                     status.size - offset, 0))),
                        '\0'),
            std::string(header.size(), '\0'),
            append,
            status.size,
            records_};
  if (!ReadAll(fd_, undo.bytes.data(), undo.bytes.size(), offset) ||
      !ReadAll(fd_, undo.header.data(), undo.header.size(), 1)) {
    Fail("Не удалось прочитать таблицу");
  }

  // The record reaches the disk before the header counts it.
  const bool done = WriteAll(fd_, written.data(), written.size(), offset) && files::SyncData(fd_) &&
                    WriteAll(fd_, header.data(), header.size(), 1) && files::SyncData(fd_);
  if (!done) {
    const int error = errno;
    const bool undone = PutBack(undo);
    errno = error;
    Fail(undone ? "Не удалось записать таблицу"
                : "Не удалось ни записать, ни восстановить таблицу");
  }

  // Reached only after both syncs succeeded, so a failed write leaves the count and the cache as
  // they were.
  records_ = records;
  if (!append && record >= cacheFirst_ && record < cacheFirst_ + cacheCount_) {
    cache_.replace(static_cast<std::size_t>(record - cacheFirst_) *
                       static_cast<std::size_t>(layout_.recordLength),
                   bytes.size(), bytes);
  } else {
    DropCache();
  }
  known_ = Current();
  undo_ = std::move(undo);
  // Only the identity is filled in, as the stamp uses nothing else. It was taken before the write,
  // so a change that another program did not note still shows.
  State before;
  before.file = status;
  NoteChange(record, before);
}

// With the last record ending at 1000, a file of 1000 bytes is left alone, and so is one of 1001
// that ends in the mark. One of 1151 gets the mark at 1000 and is cut to 1001.
void TableFile::TidyEnd() {
  const std::int64_t end =
      layout_.headerLength + static_cast<std::int64_t>(records_) * layout_.recordLength;
  const std::int64_t size = files::SizeOf(fd_);
  if (size < 0) Fail("Не удалось прочитать таблицу");
  char mark = 0;
  if (size < end + 1 || (size == end + 1 && ReadAll(fd_, &mark, 1, end) && mark == kEndOfFile)) {
    return;
  }
  // The mark first: cut short between the two, the next open tidies again.
  if (!WriteAll(fd_, &kEndOfFile, 1, end) || !files::Truncate(fd_, end + 1) ||
      !files::SyncData(fd_)) {
    Fail("Не удалось восстановить конец таблицы");
  }
  DropCache();
  // Keeps Changed from reporting this repair as somebody else's write.
  known_ = Current();
}

// "/data/reg.dbf" gives "/data/.reg.dbf.intent"; a bare name stays relative.
std::string TableFile::IntentFile() const {
  const std::size_t slash = path_.find_last_of(files::kPathSeparators);
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path_.substr(0, name) + "." + path_.substr(name) + ".intent";
}

void TableFile::NoteIntent(const std::string& text) {
  if (files::SetNote(fd_, kIntentAttribute, text)) {
    if (!files::Sync(fd_)) Fail("Не удалось записать таблицу");
    return;
  }
  if (errno != ENOTSUP) Fail("Не удалось записать таблицу");
  // Set before the file is written, so that ClearIntent removes it even when the writing stops
  // halfway.
  intentBeside_ = true;
  const files::Opened note = files::Rewrite(IntentFile());
  const bool written =
      note.fd >= 0 && WriteAll(note.fd, text.data(), text.size(), 0) && files::Sync(note.fd);
  // Taken before Close, which may change errno.
  const int error = note.fd >= 0 ? errno : note.error;
  if (note.fd >= 0) files::Close(note.fd);
  if (!written) {
    const std::string why = note.fd < 0 && note.refusal != files::Refusal::System
                                ? files::Describe(note)
                                : std::strerror(error);
    throw TableError("Не удалось записать файл \"" + IntentFile() + "\": " + why);
  }
}

std::optional<std::string> TableFile::Intent() const {
  char text[kIntentBytes];
  std::int64_t length = files::GetNote(fd_, kIntentAttribute, text, sizeof text);
  // Not in an attribute: perhaps beside the file, where a workstation whose
  // system keeps no attributes (Windows) noted it.
  if (length < 0 && (errno == ENOTSUP || errno == ENODATA)) {
    const files::Opened note = files::OpenRegular(IntentFile(), O_RDONLY);
    if (note.fd < 0) return std::nullopt;
    length = ReadUpTo(note.fd, text, sizeof text, 0);
    files::Close(note.fd);
    // Tells ClearIntent to remove that file as well.
    intentBeside_ = true;
  }
  if (length < 0) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

void TableFile::ClearIntent() {
  if (!files::RemoveNote(fd_, kIntentAttribute) && errno == ENOTSUP) intentBeside_ = true;
  if (intentBeside_) files::Remove(IntentFile());
  intentBeside_ = false;
}

// Does nothing without a completed Write to undo, and tries only once, since undo_ is emptied
// before the bytes go back.
void TableFile::UndoWrite() {
  if (!undo_) return;
  const Undo undo = std::move(*undo_);
  undo_ = {};
  // This is the state our own Write left and stamped in the log, so NoteChange counts the undo as
  // one ordinary change.
  const State before = known_;
  if (!PutBack(undo)) Fail("Не удалось восстановить таблицу");
  records_ = undo.records;
  DropCache();
  known_ = Current();
  // The number is recovered from the offset: with a header of 321 and records of 100 bytes, 1021
  // is record 7. If that was an append, now cut off, ReadRecords passes over the number as not
  // below its count.
  NoteChange(static_cast<int>((undo.offset - layout_.headerLength) / layout_.recordLength), before);
}

}  // namespace reg
