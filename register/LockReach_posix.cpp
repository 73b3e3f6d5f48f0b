/*
 * Finds the mount that holds a register path and decides from its type and options whether file
 * locks get past this computer. JudgeLockReach takes the mount list, ParseMountInfo turns each
 * line into a Mount, and the best match goes to JudgeMount, which fills in the reason and advice.
 * Nothing is kept between calls. A path or mount that cannot be found gives judged false, which is
 * not a verdict that the locks reach everyone.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "LockReach.h"

namespace reg {
namespace {

// The parts are views into text, so text must outlive them. Empty parts are kept: "a,,b" gives
// "a", "" and "b", and empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// mountinfo writes a space, tab, newline and backslash as \040, \011, \012, \134.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 because \377 is 255, the most a byte holds. A backslash without
    // three such digits after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space.
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

bool HasOption(const Mount& mount, std::string_view option) {
  for (const std::string_view given : Split(mount.options, ',')) {
    // Whole options are compared, value included, so a name is not found inside a longer option.
    if (given == option) return true;
  }
  return false;
}

bool Under(const std::string& path, const std::string& folder) {
  // The root needs its own case: the test below wants a "/" right after the folder's text, and
  // "/srv" has "s" there. That test keeps "/mnt/ab" from counting as under "/mnt/a".
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// The GVFS path of an SMB share, ".../gvfs/smb-share:server=S,share=X/REST",
// as the cifs mount that carries locks.
std::string GvfsAdvice(std::string_view path) {
  const std::size_t at = path.find("smb-share:");
  if (at == std::string_view::npos) {
    return "Подключите общую папку средствами системы (mount -t cifs или NFS с блокировками) и "
           "откройте реестр по тому пути.";
  }
  // The comma-separated list runs from after "smb-share:" (10 characters) to the next "/"; what
  // follows, that "/" included, becomes rest.
  const std::size_t end = path.find('/', at);
  std::string server, share, user, port, rest;
  for (const std::string_view part :
       Split(path.substr(at + 10, end == std::string_view::npos ? end : end - at - 10), ',')) {
    if (part.starts_with("server=")) server = part.substr(7);
    if (part.starts_with("share=")) share = part.substr(6);
    if (part.starts_with("user=")) user = part.substr(5);
    if (part.starts_with("port=")) port = ",port=" + std::string(part.substr(5));
  }
  if (end != std::string_view::npos) rest = path.substr(end);
  const std::string point = "/mnt/" + share;
  return "Подключите этот общий ресурс напрямую, с блокировками: sudo mkdir -p " + point +
         " && sudo mount -t cifs //" + server + "/" + share + " " + point +
         " -o username=" + (user.empty() ? "ИМЯ" : user) + port +
         ",uid=$(id -u),gid=$(id -g) — и откройте реестр по пути " + point + rest + ".";
}

}  // namespace

std::optional<Mount> ParseMountInfo(std::string_view line) {
  const std::vector<std::string_view> fields = Split(line, ' ');
  // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // Type and source must follow the dash. A line without a dash, or the empty one after the last
  // newline, fails here too, as dash is then not below the field count.
  if (dash + 2 >= fields.size()) return std::nullopt;
  const std::vector<std::string_view> device = Split(fields[2], ':');
  if (device.size() != 2) return std::nullopt;
  Mount mount;
  // strtoul needs a terminated string, which a view into the line is not, hence the copies.
  mount.major = static_cast<unsigned>(std::strtoul(std::string(device[0]).c_str(), nullptr, 10));
  mount.minor = static_cast<unsigned>(std::strtoul(std::string(device[1]).c_str(), nullptr, 10));
  mount.mountPoint = Unescaped(fields[4]);
  mount.fsType = Unescaped(fields[dash + 1]);
  mount.source = Unescaped(fields[dash + 2]);
  mount.options = std::string(fields[5]);
  if (dash + 3 < fields.size()) mount.options += "," + std::string(fields[dash + 3]);
  return mount;
}

LockReach JudgeMount(const Mount& mount, std::string_view path) {
  LockReach reach;
  reach.judged = true;
  reach.mount = mount;
  const std::string& type = mount.fsType;
  // FUSE file systems keep fcntl locks in this machine's kernel unless they
  // pass them to their servers: GlusterFS and CephFS do. fuseblk is a disk
  // of this machine: whoever shares it reaches it through this kernel.
  const bool fuse = type == "fuse" || type.starts_with("fuse.");
  const bool forwards = type == "fuse.glusterfs" || type == "fuse.ceph-fuse" || type == "fuse.ceph";
  if (fuse && !forwards) {
    reach.localOnly = true;
    reach.reason = "блокировки файлов на файловой системе FUSE «" + type +
                   "» действуют только на этом компьютере";
    reach.advice = type == "fuse.gvfsd-fuse"
                       ? "Папка открыта через GVFS: он не передаёт блокировки серверу и не "
                         "открывает таблицы для записи. " +
                             GvfsAdvice(path)
                       : "Подключите общую папку так, чтобы блокировки доходили до сервера: по "
                         "SMB (mount -t cifs без параметра nobrl) или по NFS (без nolock и "
                         "local_lock), и откройте реестр по тому пути.";
  } else if ((type == "cifs" || type == "smb3") && HasOption(mount, "nobrl")) {
    reach.localOnly = true;
    reach.reason = "папка подключена по SMB с параметром nobrl: блокировки не передаются серверу";
    reach.advice = "Подключите её без параметра nobrl.";
  } else if ((type == "nfs" || type == "nfs4") &&
             (HasOption(mount, "nolock") || HasOption(mount, "local_lock=all") ||
              HasOption(mount, "local_lock=posix"))) {
    reach.localOnly = true;
    reach.reason =
        "папка подключена по NFS с параметром nolock или local_lock: блокировки не передаются "
        "серверу";
    reach.advice = "Подключите её без nolock и без local_lock=all или local_lock=posix.";
  }
  // A mount that met no case above leaves with localOnly false and no reason or advice.
  return reach;
}

LockReach JudgeLockReach(const std::string& path, std::string_view mountinfo) {
  // The file, or the folder a new one would be made in.
  std::string existing = path;
  struct stat status {};
  // A register not made yet has no device, so its folder stands in. Only one level up is tried;
  // when that is missing too, the mount stays unjudged.
  if (::stat(existing.c_str(), &status) != 0) {
    const std::size_t slash = path.rfind('/');
    // "reg.dbf" gives ".", "/reg.dbf" gives "/", and "/srv/reg.dbf" gives "/srv".
    existing = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(existing.c_str(), &status) != 0) return {};
  }
  char resolved[PATH_MAX];
  // Mount points are listed as absolute paths, so links and "." must be resolved before Under
  // compares the text.
  const std::string canonical = ::realpath(existing.c_str(), resolved) ? resolved : existing;

  // The mount with the file's device; where several have it (a folder
  // mounted twice), or none (btrfs gives files devices of their own), the
  // deepest mount point above the file.
  std::optional<Mount> best;
  bool bestByDevice = false;
  for (const std::string_view line : Split(mountinfo, '\n')) {
    const std::optional<Mount> mount = ParseMountInfo(line);
    if (!mount || !Under(canonical, mount->mountPoint)) continue;
    const bool byDevice =
        mount->major == major(status.st_dev) && mount->minor == minor(status.st_dev);
    // A device match beats a mismatch however deep the other lies. Between equals the longer mount
    // point wins, and >= gives a tie to the later line, as a mount made over another at the same
    // point hides it.
    if (!best || (byDevice && !bestByDevice) ||
        (byDevice == bestByDevice && mount->mountPoint.size() >= best->mountPoint.size())) {
      best = mount;
      bestByDevice = byDevice;
    }
  }
  if (!best) return {};
  return JudgeMount(*best, canonical);
}

LockReach JudgeLockReach(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  // When the list cannot be read the text is empty, no mount is found and judged stays false.
  const std::string mountinfo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return JudgeLockReach(path, mountinfo);
}

}  // namespace reg
