#include "DbfCreate.h"

#include <fcntl.h>
#include <limits.h>
#include <shapefil.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

namespace reg {
namespace {

// shapelib's hooks carry no context: the first write error of the one
// create running on this thread is kept here.
thread_local int firstError = 0;

void NoteError(int error) {
  if (firstError == 0) firstError = error != 0 ? error : EIO;
}

SAHooks CheckedHooks() {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.FWrite = [](void* data, SAOffset size, SAOffset count, SAFile file) -> SAOffset {
    const std::size_t written = std::fwrite(data, size, count, reinterpret_cast<FILE*>(file));
    if (written != count) NoteError(errno);
    return written;
  };
  hooks.FFlush = [](SAFile file) -> int {
    if (std::fflush(reinterpret_cast<FILE*>(file)) != 0) NoteError(errno);
    return 0;
  };
  hooks.FClose = [](SAFile file) -> int {
    FILE* stream = reinterpret_cast<FILE*>(file);
    // fclose only flushes; the file must be on the disk before it is linked.
    if (std::fflush(stream) != 0 || ::fsync(fileno(stream)) != 0) NoteError(errno);
    if (std::fclose(stream) != 0) NoteError(errno);
    return 0;
  };
  // The passing name has no code page file; a real one beside it is not ours.
  hooks.Remove = [](const char*) -> int { return 0; };
  return hooks;
}

// A name beside path that no other workstation picks, ending in ".dbf" so
// that shapelib keeps it as it is, and no longer than the file system takes
// a name: a long table name is cut in it.
std::string PassingName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::random_device random;
  const std::string unique =
      "." + std::to_string(getpid()) + "-" + std::to_string(random()) + ".dbf";
  const std::size_t room = NAME_MAX - 1 - unique.size();
  return path.substr(0, start) + "." + path.substr(start, room) + unique;
}

// Puts from at to without replacing a file there. 0, or the error.
int LinkIntoPlace(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  if (error != EPERM && error != ENOTSUP && error != ENOSYS) return error;
  // A filesystem without hard links (FAT): an exclusive rename does the same.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

std::string Failure(const std::string& path, int error) {
  return "Не удалось создать таблицу \"" + path + "\": " + std::strerror(error);
}

}  // namespace

bool CreateTable(const std::string& path, const std::vector<FieldDef>& fields) {
  const std::string passing = PassingName(path);
  firstError = 0;
  SAHooks hooks = CheckedHooks();
  DBFHandle handle = DBFCreateLL(passing.c_str(), "LDID/201", &hooks);  // Windows-1251
  if (handle == nullptr) throw TableError(Failure(path, firstError != 0 ? firstError : errno));
  std::string failure;
  for (const FieldDef& field : fields) {
    const bool number = field.type == 'N';
    if (DBFAddField(handle, field.name.c_str(), number ? FTInteger : FTString,
                    number ? kIntegerWidth : field.width, 0) < 0) {
      failure = "Не удалось создать поле " + field.name + " в таблице \"" + path + "\"";
      break;
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  DBFSetLastModifiedDate(handle, today.tm_year, today.tm_mon + 1, today.tm_mday);
  DBFClose(handle);
  if (failure.empty() && firstError != 0) failure = Failure(path, firstError);
  if (failure.empty()) {
    const int error = LinkIntoPlace(passing, path);
    if (error == EEXIST) {
      ::unlink(passing.c_str());
      return false;
    }
    if (error != 0) failure = Failure(path, error);
  }
  ::unlink(passing.c_str());  // gone once linked; never left half made
  if (!failure.empty()) throw TableError(failure);
  return true;
}

}  // namespace reg
