/*
 * A table seen as numbered rows with a cursor, on top of TableFile, which reads, writes and locks
 * the file. rows_ leads from rows to the records that are not deleted, and is rebuilt by ReadRows
 * whenever the file is found changed. A change goes either through Edit or Insert, SetField and
 * Post, which compares the record with what was shown before writing, or through Lock, FindRecord
 * and WriteRecord under one lock. Changes to the content are numbered in a journal for
 * ChangedSince, and the observer is told through Notify, which waits until the lock is released.
 */
#include "DbfTable.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "DbfCreate.h"

namespace reg {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 here, as the system's own on Linux and converted to
// UTF-16 on Windows.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

}  // namespace

// The name is turned into a path only when the table is opened; changed later, it would no longer
// name the file in use.
void DbfTable::SetTableName(std::string name) {
  if (Active()) throw TableError("Нельзя переименовать открытую таблицу");
  name_ = std::move(name);
}

void DbfTable::SetDirectory(std::string directory) {
  if (Active()) throw TableError("Нельзя переместить открытую таблицу");
  directory_ = std::move(directory);
}

// A dot anywhere in the name means the extension is given: "ABC" becomes "ABC.DBF", "abc.dbf"
// stays as it is.
std::string DbfTable::FileName() const {
  return name_.find('.') == std::string::npos ? name_ + ".DBF" : name_;
}

// For a closed table this never complains of several matching files, unlike ResolvedPath: it then
// gives the name as set.
std::string DbfTable::FilePath() const {
  if (Active()) return file_.Path();
  std::vector<std::string> matches;
  return Resolve(matches);
}

// Collects the files whose names differ from ours at most in letter case. The folder's text is put
// straight before the name, so it must end in a separator unless empty. With no match, or a folder
// that cannot be opened, the path is the name as set, which is also where a new file would go.
std::string DbfTable::Resolve(std::vector<std::string>& matches) const {
  const std::string file = FileName();
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(PathOf(directory_.empty() ? "." : directory_), error)) {
    const std::u8string name = entry.path().filename().u8string();
    const std::string candidate(name.begin(), name.end());
    if (strcasecmp(candidate.c_str(), file.c_str()) == 0) matches.push_back(directory_ + candidate);
  }
  // A register carried over from a system that ignores letter case.
  return matches.size() == 1 ? matches.front() : directory_ + file;
}

std::string DbfTable::ResolvedPath() const {
  std::vector<std::string> matches;
  std::string path = Resolve(matches);
  if (matches.size() > 1) {
    // Which one the dispatch software reads is anyone's guess; a new file
    // beside them would make one more.
    std::string names;
    for (const std::string& match : matches) names += (names.empty() ? "" : ", ") + Quoted(match);
    throw TableError("Таблица " + name_ + " не открыта: её имя носят несколько файлов, " +
                     "различающихся только регистром букв: " + names + ". Оставьте один из них");
  }
  return path;
}

// The link itself is looked at, not its target, so a link leading nowhere still counts as a file
// in the way. Throws when several files match the name.
bool DbfTable::Exists() const {
  std::error_code error;
  return Active() || fs::exists(fs::symlink_status(PathOf(ResolvedPath()), error));
}

// Tells what stands at the path now, which may be another file than the one held open. Refresh
// takes an empty stamp to mean that the file is gone.
DbfTable::PathStamp DbfTable::Stamp() const {
  files::Identity identity;
  if (!files::IdentityAt(file_.Path(), identity)) return {};
  return {true, identity.device, identity.file};
}

// On a table already open this does nothing, even if readOnly differs from the first call.
// ReadRows puts a damaged table into damage_ instead of throwing, so that is checked here, and a
// failure of either check leaves the table closed.
void DbfTable::Open(bool readOnly) {
  if (Active()) return;
  file_.Open(ResolvedPath(), readOnly);
  try {
    CheckFields(file_);
    ReadRows();
    if (!damage_.empty()) throw TableError(damage_);
  } catch (...) {
    file_.Close();
    damage_.clear();
    throw;
  }
  seen_ = Stamp();
  ++openings_;
  row_ = 0;
  Notify();
}

// Reads the records anew and journals what changed. A TableError or lack of memory ends up in
// damage_ with no rows left, so that callers can first set the cursor and tell the observer, then
// throw. They must look at damage_ themselves.
TableFile::Reading DbfTable::ReadRows() {
  damage_.clear();
  TableFile::Reading reading;
  const int recordsBefore = rows_.Records();
  const std::vector<int> deletedBefore = rows_.Deleted();
  try {
    reading = file_.ReadRecords(rows_.Deleted());
    rows_.Reset(file_.Records(), reading.deleted);
  } catch (const TableError& error) {
    damage_ = error.what();
  } catch (const std::bad_alloc&) {
    damage_ = "Недостаточно памяти, чтобы прочитать таблицу " + Quoted(file_.Path());
  }
  if (!damage_.empty()) {
    rows_.Reset(0, {});
    reading.partial = false;
  }
  // Without a partial reading it is not known which records differ, and -1 stands for the whole
  // table.
  if (!reading.partial) {
    ContentChanged(-1);
  } else {
    // What the change log names, what was added, and what was deleted or restored.
    for (const int record : reading.changed) ContentChanged(record);
    // Records count from 0: with 100 before and 102 now, 100 and 101 are new.
    for (int record = recordsBefore; record < rows_.Records(); ++record) ContentChanged(record);
    std::vector<int> flipped;
    // Both lists must be sorted. Deleted {3, 7} before and {3, 9} now give 7, restored, and 9,
    // deleted.
    std::set_symmetric_difference(deletedBefore.begin(), deletedBefore.end(),
                                  rows_.Deleted().begin(), rows_.Deleted().end(),
                                  std::back_inserter(flipped));
    for (const int record : flipped) ContentChanged(record);
  }
  return reading;
}

// Versions rise by one without gaps, which is what lets ChangedSince tell from the oldest entry
// whether any were dropped.
void DbfTable::ContentChanged(int record) {
  journal_.emplace_back(++contentVersion_, record);
  if (journal_.size() > kJournalLength) journal_.pop_front();
}

// The records changed after that version, sorted and without repeats, or nothing when the caller
// must read the whole table again. With versions 5 to 8 in the journal, 4 can still be answered; 3
// cannot, since the entry for 4 is gone.
std::optional<std::vector<int>> DbfTable::ChangedSince(std::uint64_t version) const {
  if (version == contentVersion_) return std::vector<int>{};
  if (journal_.empty() || journal_.front().first > version + 1) return std::nullopt;
  std::vector<int> records;
  for (const auto& [at, record] : journal_) {
    if (at <= version) continue;
    if (record < 0) return std::nullopt;
    records.push_back(record);
  }
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

void DbfTable::ScanRecords(
    const std::function<bool(int record, std::string_view bytes)>& visit) const {
  RequireOpen();
  const_cast<TableFile&>(file_).Scan(visit);
}

void DbfTable::ScanRuns(const std::function<bool(int first, std::string_view records)>& visit,
                        int from) const {
  RequireOpen();
  const_cast<TableFile&>(file_).ScanChunks(visit, from);
}

// Gives an empty image for a record that has no row, such as a deleted one. The bytes are copied,
// so the image outlasts later reads.
DbfTable::RowImage DbfTable::RecordImage(int record) const {
  if (!Active() || rows_.RowOf(record) < 0) return {};
  const std::string_view bytes = file_.Record(record);
  if (bytes.empty()) return {};
  return {record, std::string(bytes)};
}

std::pair<std::size_t, std::size_t> DbfTable::FieldSpan(std::string_view field) const {
  const int index = FieldIndex(field);
  const Layout& layout = file_.Fields();
  return {static_cast<std::size_t>(layout.offsets[static_cast<std::size_t>(index)]),
          static_cast<std::size_t>(layout.fields[static_cast<std::size_t>(index)].width)};
}

// Works out which rows show something else, from the state before a partial reading; rows_ must
// already hold the state after it.
DbfTable::RowChanges DbfTable::ChangesSince(const std::vector<int>& deletedBefore,
                                            int recordsBefore,
                                            const std::vector<int>& changedRecords) const {
  RowChanges changes;
  changes.known = true;
  // The first record deleted or restored: every row from it on shows
  // another record now. Records added come after every row there was.
  const std::vector<int>& deleted = rows_.Deleted();
  // Deleted {3, 7} before and {3, 5, 7} now part at 7 and 5. The smaller, 5, is the first record
  // whose state changed, whichever list it is in.
  const auto [before, now] =
      std::mismatch(deletedBefore.begin(), deletedBefore.end(), deleted.begin(), deleted.end());
  int first = INT_MAX;
  if (before != deletedBefore.end()) first = *before;
  if (now != deleted.end()) first = std::min(first, *now);
  // A record that was added and is already deleted lies after the old rows and moves none of them.
  if (first < recordsBefore) changes.shiftedFrom = rows_.RowFrom(first);
  for (const int record : changedRecords) {
    const int row = rows_.RowOf(record);
    // Rows from shiftedFrom on are to be shown anew anyway, so only those above it are listed.
    if (row >= 0 && row < changes.shiftedFrom) changes.rows.push_back(row);
  }
  return changes;
}

// The lock count is dropped before Notify, which would otherwise hold the news back; an Unlock
// that comes later finds 0 and does nothing.
void DbfTable::Close() {
  if (!Active()) return;
  state_ = State::Browse;
  pending_.clear();
  locks_ = 0;
  file_.Close();
  rows_.Reset(0, {});
  damage_.clear();
  row_ = 0;
  ContentChanged(-1);
  Notify();
}

// Only makes the file: the table stays closed until Open. False when a file already stands at that
// name.
bool DbfTable::Create(const std::vector<FieldDef>& fields) {
  return CreateTable(directory_ + FileName(), fields);
}

void DbfTable::CheckFields(const TableFile& file) const {
  // A table made by other software may give one of our fields another type
  // or width; a store would then write what no reader of the register
  // expects (a serial number as a number never matches again).
  for (const FieldDef& field : required_) {
    // A required field the table lacks is passed over here; it throws from FieldIndex once it is
    // used.
    for (const FieldDef& found : file.Fields().fields) {
      if (strcasecmp(found.name.c_str(), field.name.c_str()) != 0) continue;
      if (found.type != field.type || found.width != field.width || found.decimals != 0) {
        throw TableError("Таблица " + Quoted(file.Path()) + " не открыта: её поле " + found.name +
                         " имеет тип " + Describe(found) + " вместо " + Describe(field));
      }
    }
  }
}

// The new file is opened, checked and, if asked, locked before it takes the old one's place, so a
// failure up to there leaves the table on the old file. Afterwards the whole content counts as
// changed, since record numbers now mean records of another file.
void DbfTable::Reopen(bool lock) {
  TableFile fresh;
  fresh.Open(file_.Path(), file_.ReadOnly());
  CheckFields(fresh);
  if (lock) fresh.Lock(lockWait_);
  file_.Swap(fresh);  // the old file closes with fresh, and its lock goes
  ++openings_;
  ReadRows();
  ContentChanged(-1);
}

// Locks nest by count: only the outermost call locks the file and brings the rows up to date. If
// either fails, the table is left unlocked and the error goes on to the caller.
void DbfTable::Lock() {
  RequireOpen();
  if (locks_++ > 0) return;
  try {
    file_.Lock(lockWait_);
  } catch (...) {
    // The count was raised before the attempt; left so, the next call would take the file for
    // locked.
    locks_ = 0;
    throw;
  }
  try {
    // Under the lock nothing read before counts: the file at the path may be
    // another one now (a restored backup), or others may have written it.
    const int record = CurrentRecord();
    switch (file_.CheckPath()) {
      case TableFile::AtPath::Missing:
        throw TableError("Файл " + Quoted(file_.Path()) +
                         " удалён или перемещён другой программой. Ничего не записано");
      case TableFile::AtPath::Replaced:
        Reopen(true);
        seen_ = Stamp();
        break;
      case TableFile::AtPath::Same:
        if (file_.Changed()) ReadRows();
        break;
    }
    // What was cached before the lock may have been overwritten by others since.
    file_.DropCache();
    StayOnRecord(record);
    if (!damage_.empty()) throw TableError(damage_);
  } catch (...) {
    Unlock();
    throw;
  }
}

// Inner calls only count down. News held back under the lock is given once, after the file is
// released, and without naming rows, so the observer has to take the whole table as changed.
void DbfTable::Unlock() {
  if (locks_ == 0 || --locks_ > 0 || !Active()) return;
  file_.Unlock();
  if (toldAfterUnlock_) {
    toldAfterUnlock_ = false;
    Notify();
  }
}

// The stamp shows a file removed or replaced at the path; Changed shows writes to the one that is
// open.
bool DbfTable::ChangedOnDisk() const {
  return Active() && (Stamp() != seen_ || file_.Changed());
}

// Brings the rows up to date without a lock, keeping the cursor near its record. The stamp is
// noted before anything can throw, so a missing file is not reported again until the path changes.
// When the file was replaced, no rows are named to the observer.
void DbfTable::Refresh() {
  if (!Active()) return;
  const int record = CurrentRecord();
  // Reported once per change of what is at the path.
  seen_ = Stamp();
  if (!seen_.exists) {
    throw TableError("Файл " + Quoted(file_.Path()) + " удалён или перемещён другой программой");
  }
  RowChanges changes;
  if (file_.CheckPath() == TableFile::AtPath::Replaced) {
    Reopen(false);
  } else {
    const std::vector<int> deletedBefore = rows_.Deleted();
    const int recordsBefore = rows_.Records();
    const TableFile::Reading reading = ReadRows();
    if (reading.partial) changes = ChangesSince(deletedBefore, recordsBefore, reading.changed);
  }
  StayOnRecord(record);
  Notify(std::move(changes));
  // Thrown last, so that the observer has already seen the table without rows.
  if (!damage_.empty()) throw TableError(damage_);
}

void DbfTable::NoteIntent(const std::string& text) {
  RequireOpen();
  file_.NoteIntent(text);
}

std::optional<std::string> DbfTable::Intent() const {
  RequireOpen();
  return file_.Intent();
}

void DbfTable::ClearIntent() {
  RequireOpen();
  file_.ClearIntent();
}

// Whether the record still has the bytes the user saw, and is not deleted. The caller must hold
// the lock, or another program could write between this comparison and the write that follows. On
// a difference the table is read again, ready for the caller to report it.
bool DbfTable::StandsOnDisk(const RowImage& shown) {
  const std::string_view onDisk = file_.Record(shown.record);
  if (!onDisk.empty() && onDisk == shown.bytes && onDisk[0] != kDeletedFlag) return true;
  ReadRows();
  StayOnRecord(shown.record);
  Notify();
  return false;
}

void DbfTable::ChangedByOthers(const char* outcome) {
  throw TableError("Строку таблицы " + Quoted(file_.Path()) +
                   " изменила или удалила другая программа. Таблица перечитана, " + outcome);
}

// A negative record puts the cursor past the end. Otherwise, if the record is gone and no row
// follows, it steps back to the last one: with 5 rows left, row 5 becomes 4.
void DbfTable::StayOnRecord(int record) {
  row_ = record < 0 ? RowCount() : rows_.RowFrom(record);
  if (row_ >= RowCount() && RowCount() > 0 && record >= 0) row_ = RowCount() - 1;
}

void DbfTable::RequireOpen() const {
  if (!Active()) throw TableError("Таблица " + name_ + " не открыта");
}

void DbfTable::RequireLock() const {
  RequireOpen();
  if (locks_ == 0) throw TableError("Таблица " + name_ + " не заблокирована для записи");
}

void DbfTable::First() {
  RequireOpen();
  row_ = 0;
  Notify();
}

// May go one past the last row, which is where Eof becomes true, but no further.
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
  // With 10 rows, 12 becomes 9. The inner max keeps the upper bound at 0 for an empty table, as
  // clamp must not get a bound below its lower one.
  row_ = std::clamp(row, 0, std::max(0, RowCount() - 1));
  Notify();
}

int DbfTable::FieldIndex(std::string_view field) const {
  const int index = file_.Fields().Find(field);
  if (index < 0) throw TableError("В таблице " + name_ + " нет поля " + std::string(field));
  return index;
}

std::string DbfTable::RawField(std::string_view record, int field) const {
  const FieldDef& def = Fields()[static_cast<std::size_t>(field)];
  const auto offset =
      static_cast<std::size_t>(file_.Fields().offsets[static_cast<std::size_t>(field)]);
  // Past the end of the record, substr would throw; a short or empty record gives empty text
  // instead.
  if (record.size() < offset) return {};
  std::string text(record.substr(offset, static_cast<std::size_t>(def.width)));
  // For a field of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  // Numbers are stored against the right edge, so their padding is in front.
  if (def.type == 'N') text.erase(0, text.find_first_not_of(' '));
  return text;
}

std::string DbfTable::FieldText(std::string_view field) const {
  RequireOpen();
  // Looked up before Eof, so a wrong field name throws even in an empty table.
  const int index = FieldIndex(field);
  if (Eof()) return {};
  return RawField(file_.Record(rows_.RecordOf(row_)), index);
}

std::string DbfTable::Text(int row, std::string_view field) const {
  RequireOpen();
  if (row < 0 || row >= RowCount()) return {};
  return RawField(file_.Record(rows_.RecordOf(row)), FieldIndex(field));
}

DbfTable::RowImage DbfTable::Image(int row) const {
  RequireOpen();
  if (row < 0 || row >= RowCount()) return {};
  const int record = rows_.RecordOf(row);
  return {record, std::string(file_.Record(record))};
}

bool DbfTable::IsNumber(std::string_view field) const {
  const int index = file_.Fields().Find(field);
  return index >= 0 && Fields()[static_cast<std::size_t>(index)].type == 'N';
}

// The first record, not deleted, whose field equals the text exactly, letter case included. The
// field is compared without its padding, so text ending in a space never matches. The lock is
// required because the image is meant for WriteRecord, which does not compare it with the file
// again.
DbfTable::RowImage DbfTable::FindRecord(std::string_view field, std::string_view text) {
  RequireLock();
  const int index = file_.Fields().Find(field);
  RowImage found;
  if (index < 0) return found;
  file_.Scan([&](int record, std::string_view bytes) {
    if (bytes[0] == kDeletedFlag || RawField(bytes, index) != text) return true;
    found = {record, std::string(bytes)};
    return false;
  });
  return found;
}

std::string DbfTable::FieldOf(const RowImage& image, std::string_view field) const {
  RequireOpen();
  return RawField(image.bytes, FieldIndex(field));
}

// The field's bytes, exactly as wide as the field. Text is padded on the right or cut: in a width
// of 5, "AB" gets three spaces and "ABCDEFG" becomes "ABCDE". Numbers must be whole and are set to
// the right, never cut.
std::string DbfTable::FieldBytes(const FieldDef& def, std::string_view text) const {
  if (def.type != 'N') {
    std::string value(text);
    value.resize(static_cast<std::size_t>(def.width), ' ');
    return value;
  }
  const std::string value(text);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an older error would be taken for its
  // own.
  errno = 0;
  const long long number = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno != 0) {
    throw TableError("\"" + value + "\" не является целым числом (поле " + def.name + ")");
  }
  char bytes[64];
  std::snprintf(bytes, sizeof bytes, "%*lld", def.width, number);
  // The width given to snprintf is only a minimum: a number of 12 digits in a field of 11 comes
  // out with 12 characters.
  if (std::strlen(bytes) > static_cast<std::size_t>(def.width)) {
    throw TableError("Число " + std::to_string(number) + " не помещается в поле " + def.name);
  }
  return bytes;
}

// Writes the given fields over the image FindRecord returned, or adds a record when it found none.
// Both calls belong under one lock: the other fields are written back from the image, so a change
// made between them would be lost.
void DbfTable::WriteRecord(
    const RowImage& found,
    const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  RequireLock();
  if (!damage_.empty()) throw TableError(damage_);
  const Layout& layout = file_.Fields();
  const bool adding = found.record < 0;
  // A new record starts as spaces, which also marks it as not deleted and leaves the fields not
  // given blank.
  std::string bytes =
      adding ? std::string(static_cast<std::size_t>(layout.recordLength), ' ') : found.bytes;
  for (const auto& [name, text] : values) {
    const int field = FieldIndex(name);
    const auto at = static_cast<std::size_t>(field);
    bytes.replace(static_cast<std::size_t>(layout.offsets[at]),
                  static_cast<std::size_t>(layout.fields[at].width),
                  FieldBytes(layout.fields[at], text));
  }
  // Counting from 0, the number of records is the number of the next one.
  const int record = adding ? file_.Records() : found.record;
  file_.Write(record, bytes, adding);
  // Only after the write, so that one that throws adds no row.
  if (adding) rows_.Append();
  ContentChanged(record);
  StayOnRecord(record);
  Notify();
}

void DbfTable::Edit() {
  RequireOpen();
  if (Eof()) throw TableError("В таблице " + name_ + " нет строки для изменения");
  Edit(Image(row_));
}

// Keeps the record as it was shown, without locking it; Post finds out whether it changed
// meanwhile. Values set earlier and not posted are dropped.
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

// The value is turned into bytes at once, so a wrong number throws here and not in Post. For a
// field set twice, the later value wins, as Post applies them in order.
void DbfTable::SetField(std::string_view field, std::string_view text) {
  RequireOpen();
  if (state_ == State::Browse) throw TableError("Таблица " + name_ + " не в режиме изменения");
  const FieldDef& def = Fields()[static_cast<std::size_t>(FieldIndex(field))];
  pending_.emplace_back(def.name, FieldBytes(def, text));
}

void DbfTable::SetField(std::string_view field, std::int64_t value) {
  SetField(field, std::string_view(std::to_string(value)));
}

// Writes the values set since Edit or Insert. The table leaves that mode before anything can fail,
// so after an error the values are gone and the caller must begin again with Edit or Insert.
void DbfTable::Post() {
  RequireOpen();
  if (state_ == State::Browse) return;
  const bool inserting = state_ == State::Insert;
  const auto pending = std::move(pending_);
  const RowImage editing = std::move(editing_);
  state_ = State::Browse;
  pending_.clear();

  WriteLock lock(*this);
  // Compared only now, under the lock. A new record has nothing on disk to compare with.
  if (!inserting && !StandsOnDisk(editing)) ChangedByOthers("изменения не записаны");
  const Layout& layout = file_.Fields();
  std::string bytes =
      inserting ? std::string(static_cast<std::size_t>(layout.recordLength), ' ') : editing.bytes;
  for (const auto& [name, value] : pending) {
    // The file may have been replaced since the value was set.
    const int field = layout.Find(name);
    if (field < 0 || static_cast<std::size_t>(
                         layout.fields[static_cast<std::size_t>(field)].width) != value.size()) {
      throw TableError("Структура таблицы " + Quoted(file_.Path()) +
                       " изменилась. Изменения не записаны");
    }
    bytes.replace(static_cast<std::size_t>(layout.offsets[static_cast<std::size_t>(field)]),
                  value.size(), value);
  }
  const int record = inserting ? file_.Records() : editing.record;
  file_.Write(record, bytes, inserting);
  if (inserting) rows_.Append();
  ContentChanged(record);
  StayOnRecord(record);
  Notify();
}

// Takes back the last write. The cursor must still be where Post left it, since its record is the
// one journaled as changed, in case the reading does not name it.
void DbfTable::UndoPost() {
  RequireOpen();
  const int record = CurrentRecord();
  file_.UndoWrite();
  ReadRows();
  ContentChanged(record);
  StayOnRecord(record);
  Notify();
}

void DbfTable::Cancel() {
  state_ = State::Browse;
  pending_.clear();
  Notify();
}

// Only sets the deletion flag: the record keeps its place and number in the file, while the rows
// after it move up by one. An image without a record is ignored.
void DbfTable::Delete(const RowImage& shown) {
  RequireOpen();
  if (shown.record < 0) return;
  WriteLock lock(*this);
  if (!StandsOnDisk(shown)) ChangedByOthers("строка не удалена");
  std::string bytes = shown.bytes;
  bytes[0] = kDeletedFlag;
  file_.Write(shown.record, bytes, false);
  rows_.MarkDeleted(shown.record);
  ContentChanged(shown.record);
  StayOnRecord(shown.record);
  Notify();
}

void DbfTable::Notify() {
  Notify(RowChanges{});
}

void DbfTable::Notify(RowChanges changes) {
  if (locks_ > 0) {
    // Under the lock, the view would read what is not yet whole.
    toldAfterUnlock_ = true;
    return;
  }
  changes_ = std::move(changes);
  // changes_ is meant for the observer during its call only; the destructor empties it even if the
  // observer throws.
  struct Forget {
    RowChanges& changes;
    ~Forget() { changes = {}; }
  } forget{changes_};
  if (observer_) observer_();
}

}  // namespace reg
