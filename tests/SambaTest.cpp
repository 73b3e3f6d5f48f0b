// A register on a Samba share: the server's POSIX locks are what our stores
// take, so that a workstation speaking SMB and this program keep each
// other out. A real smbd on the loopback serves a folder of this test, and
// a real SMB2 client (tests/smb_client.py) is the other workstation.
//   samba_test   (as root, as CI runs; smbd must become the share's user)

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "LittleEndian.h"
#include "ProcessRun.h"
#include "RegisterFixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 4455;
constexpr const char* kPassword = "loopback-only";
// Samba's answer to a lock another holds.
constexpr const char* kLockNotGranted = "refused 0xc0000055";

// The share settings the README gives for a register.
std::string SmbConf(const TempDir& dir) {
  std::string conf = "[global]\n";
  for (const char* line :
       {"interfaces = 127.0.0.1", "bind interfaces only = yes", "disable netbios = yes",
        "server role = standalone server", "load printers = no", "printcap name = /dev/null",
        "disable spoolss = yes", "server min protocol = SMB2_10", "smb2 leases = no",
        "log level = 2"}) {  // 2: it says when it listens
    conf += "  " + std::string(line) + "\n";
  }
  conf += "  smb ports = " + std::to_string(kPort) + "\n";
  conf += "  passdb backend = tdbsam:" + (dir / "private/passdb.tdb") + "\n";
  for (const char* folder : {"private dir", "state directory", "lock directory", "cache directory",
                             "pid directory", "ncalrpc dir"}) {
    const std::string path = dir / std::string(folder).substr(0, std::string(folder).find(' '));
    std::filesystem::create_directories(path);
    conf += "  " + std::string(folder) + " = " + path + "\n";
  }
  conf += "  log file = " + (dir / "smbd.log") + "\n";
  conf += "[reg]\n  path = " + (dir / "share") +
          "\n  read only = no\n"
          "  oplocks = no\n  level2 oplocks = no\n"
          "  posix locking = yes\n  strict locking = yes\n";
  return conf;
}

std::string UserName() {
  const passwd* user = ::getpwuid(::geteuid());
  return user != nullptr ? user->pw_name : "";
}

bool PortAnswers() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answers =
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return answers;
}

// A program whose standard input and output this test holds.
class Conversation {
 public:
  explicit Conversation(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Conversation() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Sends a line, returns the line answered ("" when the program ended).
  std::string Ask(const std::string& line) {
    std::fprintf(to_, "%s\n", line.c_str());
    std::fflush(to_);
    return Answer();
  }
  std::string Answer() {
    std::string answer;
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) answer += static_cast<char>(c);
    return answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

class Samba : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new TempDir;
    ASSERT_EQ(::geteuid(), 0u) << "smbd serves a share only when started as root, as CI runs";
    std::filesystem::create_directories(*server / "share");
    WriteFile(*server / "smb.conf", SmbConf(*server));
    const std::string add = "pdbedit --configfile=" + (*server / "smb.conf") + " -a -t -u " +
                            UserName() + " >/dev/null 2>&1";
    FILE* pdbedit = ::popen(add.c_str(), "w");
    ASSERT_NE(pdbedit, nullptr);
    std::fprintf(pdbedit, "%s\n%s\n", kPassword, kPassword);
    ASSERT_EQ(::pclose(pdbedit), 0) << "pdbedit could not add the share's user";

    ASSERT_FALSE(PortAnswers()) << "port " << kPort << " is taken: another smbd runs";
    // In a session of its own: smbd --no-process-group takes its process
    // group down when it ends.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string conf = "--configfile=" + (*server / "smb.conf");
    char* argv[] = {const_cast<char*>("/usr/sbin/smbd"), conf.data(),
                    const_cast<char*>("--foreground"), const_cast<char*>("--no-process-group"),
                    nullptr};
    // Ready when its log says it waits for connections: each change of the
    // log is looked at, and its end ends the wait.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, server->Folder().c_str(), IN_CREATE | IN_MODIFY), 0);
    ASSERT_EQ(::posix_spawn(&smbd, argv[0], nullptr, &attributes, argv, environ), 0)
        << "smbd is not installed";
    posix_spawnattr_destroy(&attributes);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, smbd, 0));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ReadFile(*server / "smbd.log").find("waiting for connections") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd events[] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
      ASSERT_GT(::poll(events, 2, static_cast<int>(std::max<long>(left.count(), 0))), 0)
          << "smbd never listened: " << ReadFile(*server / "smbd.log");
      ASSERT_FALSE(events[1].revents & POLLIN)
          << "smbd ended at start: " << ReadFile(*server / "smbd.log");
      char drained[4096];
      if (::read(watch, drained, sizeof drained) < 0) break;
    }
    ::close(watch);
    ::close(ended);
    ASSERT_TRUE(PortAnswers()) << ReadFile(*server / "smbd.log");
  }
  static void TearDownTestSuite() {
    if (smbd > 0) {
      ::kill(-smbd, SIGTERM);
      ::waitpid(smbd, nullptr, 0);
    }
    delete server;
  }

  void SetUp() override {
    if (smbd <= 0) GTEST_FAIL() << "no smbd";
    path = *server / "share/fleet";
    std::filesystem::remove(path + ".dbf");
    std::filesystem::remove(path + "-srv.DBF");
    reg::Register tables(path);
    tables.Open();
    tables.Store(Row("00001"));
    client = std::make_unique<Conversation>(std::vector<std::string>{
        "/usr/bin/python3", BuiltPath(SMB_CLIENT), std::to_string(kPort), "reg", UserName()});
    ASSERT_EQ(client->Ask(kPassword), "ready");
    ASSERT_EQ(client->Ask("open fleet.dbf"), "ok");
  }

  // The records the main table's header counts, as the client reads them.
  std::string ClientsView() {
    const std::string hex = client->Ask("read");
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }

  static inline TempDir* server = nullptr;
  static inline pid_t smbd = -1;
  std::string path;
  std::unique_ptr<Conversation> client;
};

// Whether this process waits in the kernel for a lock: a line "N: -> POSIX
// ... PID ..." of /proc/locks. The kernel tells no one when a process
// starts waiting, so the file is looked at until it says so.
bool WaitingForALock() {
  std::ifstream locks("/proc/locks");
  const std::string pid = " " + std::to_string(::getpid()) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(pid) != std::string::npos) return true;
  }
  return false;
}

TEST_F(Samba, AClientsLockHoldsOurStoreUntilItIsReleasedThenTheClientReadsTheRow) {
  // The header (append) lock of the Clipper convention, held over SMB.
  ASSERT_EQ(client->Ask("lock 1000000000 1"), "granted");

  std::atomic<bool> stored{false};
  std::string failure;
  std::thread store([&] {
    reg::Register tables(path);
    tables.Open();
    tables.Main().SetLockWait(60s);
    failure = StoreError(tables, Row("00002"));
    stored = true;
  });
  bool waiting = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       !waiting && !stored && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(5ms);
    waiting = WaitingForALock();
  }
  EXPECT_TRUE(waiting) << "the store did not wait for the client's lock";
  EXPECT_FALSE(stored);
  EXPECT_EQ(ReadLittleEndian(ClientsView(), 4, 4), 1u);

  ASSERT_EQ(client->Ask("unlock 1000000000 1"), "ok");
  store.join();
  EXPECT_EQ(failure, "");
  const std::string seen = ClientsView();
  EXPECT_EQ(ReadLittleEndian(seen, 4, 4), 2u);
  EXPECT_NE(seen.find("00002"), std::string::npos);
}

TEST_F(Samba, WhileOurStoreHoldsTheLockTheClientsLockIsRefused) {
  reg::Register tables(path);
  tables.Open();
  {
    DbfTable::WriteLock held(tables.Main());
    EXPECT_EQ(client->Ask("lock 1000000000 1"), kLockNotGranted);
    EXPECT_EQ(client->Ask("lock 1000000005 1"), kLockNotGranted);  // a record's lock
  }
  EXPECT_EQ(client->Ask("lock 1000000000 1"), "granted");
  EXPECT_EQ(client->Ask("unlock 1000000000 1"), "ok");
}

}  // namespace
