// A register on a mount whose locks stay on this machine (a real FUSE mount,
// bindfs over a folder of the test): the window says so once per register
// and goes on; the companion refuses it before any tracker is touched,
// unless told it is the only writer.
//   shared_folder_test   (needs bindfs and /dev/fuse)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "Application.h"
#include "DbfCreate.h"
#include "FormFixture.h"
#include "OtherUser.h"
#include "ProcessRun.h"
#include "Register.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;

bool Mounted(const std::string& point) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  for (std::string line; std::getline(mountinfo, line);) {
    if (line.find(" " + point + " ") != std::string::npos) return true;
  }
  return false;
}

// bindfs of a folder of its own, mounted while this lives.
class FuseMount {
 public:
  FuseMount() {
    std::filesystem::create_directories(under / "files");
    std::filesystem::create_directories(point);
    Process bindfs({"/usr/bin/bindfs", under / "files", point});
    status_ = bindfs.WaitFor(20s);
    error_ = bindfs.err;
  }
  // Detached at once even while a window of the test still holds a file
  // there (the fixture's form outlives this member); bindfs ends when the
  // last file is closed.
  ~FuseMount() {
    if (Mounted(point)) Process({"/bin/umount", "--lazy", point}).WaitFor(20s);
  }
  // Why it could not be mounted, or "".
  std::string Failure() const {
    if (status_ == 0 && Mounted(point)) return "";
    return "bindfs could not mount a folder (it needs /dev/fuse): " + error_;
  }

  TempDir under;
  const std::string point = under / "mount";

 private:
  int status_ = -1;
  std::string error_;
};

class SharedFolderWindow : public FormTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(mount.Failure(), "");
    FormTest::SetUp();
    Application::SetErrorBox([this](const QString& text) { boxes << text; });
  }
  void TearDown() override { Application::SetErrorBox({}); }

  void Open(const std::string& path) {
    ui().LastBases->setEditText(QString::fromStdString(path));
    form->LastBasesExit();
  }

  FuseMount mount;
  QStringList boxes;
};

TEST_F(SharedFolderWindow, ARegisterWhoseLocksStayHereIsSaidOnceAndThenUsed) {
  const std::string fleet = mount.point + "/fleet";
  Open(fleet);
  ASSERT_EQ(boxes.size(), 1);
  const QString box = boxes.front();
  EXPECT_TRUE(box.contains(QString::fromStdString(mount.point))) << box.toStdString();
  EXPECT_TRUE(box.contains("действуют только на этом компьютере")) << box.toStdString();
  EXPECT_TRUE(box.contains("mount -t cifs")) << box.toStdString();
  EXPECT_TRUE(form->Register.Main().Active());
  EXPECT_TRUE(form->Register.Short().Active());

  Open(fleet);                        // the same register again this run
  Open(mount.under / "files/local");  // the folder underneath is a local disk
  EXPECT_EQ(boxes.size(), 1);
  Open(mount.point + "/other");
  EXPECT_EQ(boxes.size(), 2);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file system in user space answers by name: whatever another user puts
// under a name ours is made under is where the file goes. Creation there
// makes nothing but the tables, leaves nothing behind, and, with another
// user swapping every new name for a link into a folder of root's alone,
// makes no file there.
TEST(FuseCreation, NothingLeftBehindAndNothingMadeThroughAnotherUsersLink) {
  FuseMount mount;
  ASSERT_EQ(mount.Failure(), "");
  const std::string files = mount.under / "files";
  reg::Register(mount.point + "/fleet").Open();
  EXPECT_EQ(Names(files), (std::vector<std::string>{"fleet-srv.DBF", "fleet.dbf"}));

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user (CI runs as root)";
  ::chmod(mount.under.Folder().c_str(), 0755);
  ::chmod(files.c_str(), 0777);
  const std::string secret = mount.under / "secret";
  std::filesystem::create_directory(secret);
  ::chmod(secret.c_str(), 0700);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  // Another user, on the folder underneath.
  if (other == 0) SwapInLinks(files, secret, ready[1], false);
  ::close(ready[1]);
  char set = 0;
  ASSERT_EQ(::read(ready[0], &set, 1), 1) << "the other user's watch was not set";
  ::close(ready[0]);
  for (int round = 0; round < 20; ++round) {
    try {
      reg::CreateTable(mount.point + "/t" + std::to_string(round) + ".dbf",
                       reg::ShortTableFields());
    } catch (const reg::TableError&) {
      // A creation the other user spoilt may fail; it must only fail safely.
    }
  }
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(Names(secret), std::vector<std::string>{}) << "files made in root's folder";
  // What is there is the other user's links, or tables of root's.
  for (const std::string& name : Names(files)) {
    struct stat status {};
    ASSERT_EQ(::lstat((files + "/" + name).c_str(), &status), 0);
    EXPECT_TRUE((S_ISLNK(status.st_mode) && status.st_uid == 65534) ||
                (S_ISREG(status.st_mode) && status.st_uid == 0))
        << name;
  }
}

class SharedFolderCompanion : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mount.Failure(), ""); }

  struct Result {
    int exit;
    std::string out, err;
  };
  Result Run(std::vector<std::string> args) {
    WriteFile(mount.under / "fleet.ini",
              "[APN]\nApnDef=internet\n[SERVER]\nServPassDef=srv12345\nIP=198.51.100.7\n"
              "[DEVICE]\nPIN=1234\n");
    args.insert(args.begin(), {BuiltPath(CLI_PATH), "write", mount.under / "fleet.ini"});
    Process cli(args);
    const int exit = cli.WaitFor(30s);
    return {exit, cli.out, cli.err};
  }

  FuseMount mount;
};

TEST_F(SharedFolderCompanion, ARegisterWhoseLocksStayHereIsRefusedUnlessItIsTheOnlyWriter) {
  const std::string fleet = mount.point + "/fleet";
  const Result refused = Run({"--all", "--register", fleet});
  EXPECT_EQ(refused.exit, 6) << refused.err;
  EXPECT_NE(refused.err.find(mount.point), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("действуют только на этом компьютере"), std::string::npos);
  EXPECT_NE(refused.err.find("--single-workstation"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(fleet + ".dbf"));

  const Result check = Run({"--check", "--json", "--register", fleet});
  EXPECT_EQ(check.exit, 6);
  EXPECT_NE(check.out.find("\"locks\":\"local\""), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("\"exit\":6"), std::string::npos) << check.out;

  const Result single = Run({"--check", "--register", fleet, "--single-workstation"});
  EXPECT_EQ(single.exit, 0) << single.err;
  EXPECT_NE(single.out.find("--single-workstation: принято"), std::string::npos) << single.out;

  const Result local = Run({"--check", "--register", mount.under / "files/fleet"});
  EXPECT_EQ(local.exit, 0) << local.err;
  EXPECT_NE(local.out.find("блокировки доходят до других рабочих мест"), std::string::npos)
      << local.out;
}

}  // namespace
