// Which mounts carry a register's locks to every other writer.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "LockReach.h"
#include "TempDir.h"

namespace {

// JudgeMount sees only a type and an option string here. On network types nobrl, nolock and
// local_lock=posix or all make the locks local; a FUSE type is local unless it is one of the
// exceptions in the table.
TEST(LockReach, EachMountIsJudgedByItsTypeAndOptions) {
  struct Case {
    const char* type;
    const char* options;
    bool localOnly;
  };
  // The near misses matter as much as the hits: nobrlx must not pass for nobrl, so an option is
  // compared whole, not searched for inside the string.
  const Case cases[] = {
      {"ext4", "rw,relatime", false},
      {"tmpfs", "rw,nosuid", false},
      {"cifs", "rw,vers=3.1.1,cache=strict,username=x", false},
      {"cifs", "rw,vers=3.1.1,nobrl,username=x", true},
      {"smb3", "rw,nobrl", true},
      {"cifs", "rw,nobrlx", false},
      {"nfs", "rw,vers=3,local_lock=none", false},
      {"nfs", "rw,vers=3,nolock", true},
      {"nfs4", "rw,vers=4.2,local_lock=posix", true},
      {"nfs4", "rw,vers=4.2,local_lock=all", true},
      {"nfs4", "rw,vers=4.2,local_lock=flock", false},  // flock is not what we take
      {"fuse.sshfs", "rw,nosuid,nodev", true},
      {"fuse.gvfsd-fuse", "rw,nosuid,nodev", true},
      {"fuse.bindfs", "rw", true},
      {"fuse", "rw", true},
      {"fuse.glusterfs", "rw", false},
      {"fuse.ceph-fuse", "rw", false},
      {"fuseblk", "rw", false},  // a disk of this machine (ntfs-3g)
  };
  for (const Case& c : cases) {
    reg::Mount mount;
    mount.fsType = c.type;
    mount.options = c.options;
    const reg::LockReach reach = reg::JudgeMount(mount);
    EXPECT_EQ(reach.localOnly, c.localOnly) << c.type << " " << c.options;
    // Reason and advice are filled exactly when localOnly is set, even though no path is given
    // here.
    EXPECT_EQ(reach.reason.empty(), !c.localOnly) << c.type;
    EXPECT_EQ(reach.advice.empty(), !c.localOnly) << c.type;
  }
}

TEST(LockReach, AGvfsShareIsToldAsTheCifsMountThatCarriesLocks) {
  reg::Mount mount;
  mount.fsType = "fuse.gvfsd-fuse";
  // The share is read out of the GVFS folder name: server=files and share=reg give //files/reg,
  // user=ivan gives the username, and the rest of the path, fleet/cars.dbf, is carried over below
  // /mnt/reg.
  const reg::LockReach reach = reg::JudgeMount(
      mount, "/run/user/1000/gvfs/smb-share:server=files,share=reg,user=ivan/fleet/cars.dbf");
  EXPECT_NE(reach.advice.find("mount -t cifs //files/reg /mnt/reg -o username=ivan"),
            std::string::npos)
      << reach.advice;
  EXPECT_NE(reach.advice.find("/mnt/reg/fleet/cars.dbf"), std::string::npos) << reach.advice;
  // A server on a port of its own: as GVFS names it.
  const reg::LockReach ported =
      reg::JudgeMount(mount, "/run/user/0/gvfs/smb-share:port=4455,server=127.0.0.1,share=reg/f");
  // Here port comes first and user is absent, so the keys are found by name, not by position; ИМЯ
  // fills the place of the missing user, and the port becomes a mount option.
  EXPECT_NE(ported.advice.find("//127.0.0.1/reg /mnt/reg -o username=ИМЯ,port=4455,"),
            std::string::npos)
      << ported.advice;
}

TEST(LockReach, TheMountOfTheFileIsFoundByItsDeviceOrItsDeepestMountPoint) {
  TempDir dir;
  struct stat status {};
  ASSERT_EQ(::stat(dir.Folder().c_str(), &status), 0);
  // Mountinfo writes a device as decimal major:minor, so st_dev has to be split the same way to
  // match a line.
  const std::string device =
      std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  // Mount points are listed as resolved paths; a temporary folder reached through a link would
  // match none of them unresolved.
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath(dir.Folder().c_str(), resolved), nullptr);
  const std::string folder = resolved, escaped = "/mnt/with\\040space";

  // The file's own device, though another mount lies deeper; a register
  // not yet made is judged by its folder.
  const std::string byDevice = "22 1 " + device + " / / rw - ext4 /dev/sda1 rw\n" +
                               "30 22 0:99 / " + folder + " rw,nosuid shared:5 - fuse.sshfs " +
                               "u@h:/srv rw,user_id=0\n";
  EXPECT_FALSE(reg::JudgeLockReach(dir / "fleet.dbf", byDevice).localOnly);

  // No line has the device (btrfs subvolumes): the deepest mount above it.
  const std::string byPoint =
      "22 1 0:1 / / rw - ext4 /dev/sda1 rw\n"
      "30 22 0:99 / " +
      folder +
      " rw - fuse.sshfs u@h:/srv rw\n"
      "31 22 0:98 / " +
      escaped + " rw - nfs s:/x rw,nolock\n";
  // Both / and the folder lie above the file, and the longer one wins. The nfs line would also be
  // local only, so the mount point and source are checked to show which line was chosen.
  const reg::LockReach reach = reg::JudgeLockReach(dir / "fleet.dbf", byPoint);
  EXPECT_TRUE(reach.localOnly);
  EXPECT_EQ(reach.mount.mountPoint, folder);
  EXPECT_EQ(reach.mount.source, "u@h:/srv");

  // The optional fields before the lone dash vary in number: none, one and two occur in this test.
  const std::optional<reg::Mount> spaced =
      reg::ParseMountInfo("31 22 0:98 / " + escaped + " rw master:1 shared:2 - nfs s:/x rw,nolock");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->mountPoint, "/mnt/with space");
  // The mount's own options come first, then those after the source, joined by a comma with the
  // repeated rw kept; nolock stands only in the second list.
  EXPECT_EQ(spaced->options, "rw,rw,nolock");
  EXPECT_FALSE(reg::ParseMountInfo("31 22 0:98 / /x rw"));
}

}  // namespace
