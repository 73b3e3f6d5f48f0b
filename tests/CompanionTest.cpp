// The command-line companion as a production line runs it: the real
// executable, on an emulated USB bus whose trackers this test plugs in.
//   companion_test   (under umockdev-wrapper)

#include <gtest/gtest.h>

#include "ProcessRun.h"
#include "RegisterFixture.h"
#include "TempDir.h"
#include "emulation/UsbEmulation.h"

namespace {

using emulation::EmulatedDevice;
using emulation::Fault;
using emulation::FaultKind;
using namespace std::chrono_literals;

class Companion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
    testbed = std::make_unique<emulation::UsbTestbed>();
  }

  EmulatedDevice& Plug(const std::string& serial) { return testbed->Plug({"RUDED OVU", serial}); }

  struct Result {
    int exit;
    std::string out, err;
  };
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), CLI_PATH);
    Process cli(args);
    const int exit = cli.Wait();
    return {exit, cli.out, cli.err};
  }

  // A profile for a fleet: the keys of the window's settings file.
  std::string Profile(const std::string& extra = "") {
    WriteFile(dir / "fleet.ini",
              "[APN]\nApnDef=internet.fleet\nUserDef=fleet\nPasswordDef=fleetpw\n"
              "[SERVER]\nServPassDef=srv12345\nIP=198.51.100.7\nPort=5001\n"
              "[DEVICE]\nPeriodSendDef=60\nPeriodDef=15\nInputBox1=1\nSMS1=1\nGPRS2=1\n"
              "TelNum1=+70000000001\n" +
                  extra);
    return dir / "fleet.ini";
  }

  std::unique_ptr<emulation::UsbTestbed> testbed;
  TempDir dir;
};

TEST_F(Companion, ReadPrintsAProfileThatWriteTakesBackUnchanged) {
  EmulatedDevice& tracker = Plug("00345");
  const emulation::TrackerMemory before = tracker.Memory();
  const Result read = Run({"read"});
  ASSERT_EQ(read.exit, 0) << read.err;
  EXPECT_NE(read.out.find("IP=203.0.113.5\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("PIN=1234\n"), std::string::npos) << read.out;
  WriteFile(dir / "read.ini", read.out);

  tracker.ClearLog();
  const Result write = Run({"write", dir / "read.ini", "--json"});
  EXPECT_EQ(write.exit, 0) << write.out << write.err;
  EXPECT_NE(write.out.find("\"verified\":true"), std::string::npos) << write.out;
  const emulation::TrackerMemory after = tracker.Memory();
  EXPECT_EQ(after.address, before.address);
  EXPECT_EQ(after.apn, before.apn);
  EXPECT_EQ(after.pin, before.pin);
  EXPECT_EQ(after.password, before.password);
  EXPECT_EQ(after.rate, before.rate);
  EXPECT_EQ(after.periodSend, before.periodSend);
  EXPECT_EQ(after.telNum, before.telNum);
  EXPECT_EQ(after.byTime, before.byTime);
}

TEST_F(Companion, ABatchWithASimListIsWrittenRecordedAndVerified) {
  EmulatedDevice* trackers[] = {&Plug("00345"), &Plug("00777"), &Plug("01234")};
  WriteFile(dir / "sims.csv",
            "serial;pin;phone\n345;1111;+79000000345\n777;2222;+79000000777\n"
            "# spare\n1234;3333;+79000001234\n");
  const Result batch =
      Run({"write", Profile(), "--all", "--sims", dir / "sims.csv", "--register", dir / "fleet"});
  ASSERT_EQ(batch.exit, 0) << batch.out << batch.err;
  EXPECT_EQ(std::count(batch.out.begin(), batch.out.end(), '\n'), 3) << batch.out;
  const char* pins[] = {"1111", "2222", "3333"};
  for (int i = 0; i < 3; ++i) {
    const emulation::TrackerMemory memory = trackers[i]->Memory();
    EXPECT_EQ(memory.pin, pins[i]);
    EXPECT_EQ(memory.address, "198.51.100.7");
    EXPECT_EQ(memory.rate, 15);
    EXPECT_EQ(memory.smsFlags[0], 0xFD & 0xFE) << "SMS on, GPRS off, triggered by the second entry";
  }
  const std::string rows = RunReader(kDumpScript, dir / "fleet.dbf");
  for (
      const char* expected :
      {"L|00345|1111|srv12345|15|60|internet.fleet|fleet|fleetpw|198.51.100.7|5001|0|+79000000345|",
       "L|00777|2222|srv12345|15|60|internet.fleet|fleet|fleetpw|198.51.100.7|5001|0|+79000000777|",
       "L|01234|3333|srv12345|15|60|internet.fleet|fleet|fleetpw|198.51.100.7|5001|0|+"
       "79000001234|"}) {
    EXPECT_NE(rows.find(expected), std::string::npos) << rows;
  }
}

TEST_F(Companion, ATrackerThatKeepsAnotherValueThanItAcknowledgedFailsVerification) {
  EmulatedDevice& tracker = Plug("00345");
  tracker.SetFault("GSM_SET_IP_PORT", Fault{FaultKind::Forget});
  const Result write = Run({"write", Profile(), "--pin", "4321"});
  EXPECT_EQ(write.exit, 7) << write.out << write.err;
  EXPECT_NE(write.out.find("[SERVER] IP: записано «198.51.100.7», в трекере «203.0.113.5»"),
            std::string::npos)
      << write.out;
  EXPECT_EQ(tracker.Memory().pin, "4321") << "the rest was written";
}

TEST_F(Companion, InputsTheTrackerRefusesFailItAreNamedAndAreNotRecorded) {
  EmulatedDevice& tracker = Plug("00345");
  tracker.SetFault("GSM_SET_SMS", Fault{FaultKind::Refuse});
  const Result write = Run({"write", Profile(), "--pin", "4321", "--register", dir / "fleet"});
  EXPECT_EQ(write.exit, 4) << write.out << write.err;
  EXPECT_EQ(write.out.find("проверено"), std::string::npos) << write.out;
  for (const char* key : {"[DEVICE] GPRS1", "[DEVICE] SMS1", "[DEVICE] InputBox1",
                          "[DEVICE] TelNum1", "[DEVICE] TelNum2"}) {
    EXPECT_NE(write.out.find(key), std::string::npos) << key << " in " << write.out;
  }
  EXPECT_EQ(RunReader(kDumpScript, dir / "fleet.dbf").find("|00345|"), std::string::npos);
  EXPECT_EQ(tracker.Memory().pin, "4321") << "the write went on past the inputs";
}

TEST_F(Companion, NoTrackerAndAnUnwritableRegisterHaveExitCodesOfTheirOwn) {
  EXPECT_EQ(Run({"read"}).exit, 3);
  Plug("00345");
  const Result write =
      Run({"write", Profile(), "--pin", "4321", "--register", dir / "missing/fleet"});
  EXPECT_EQ(write.exit, 6) << write.out << write.err;
}

TEST_F(Companion, RefusedInputSendsNothing) {
  EmulatedDevice& tracker = Plug("00345");
  const struct {
    const char* why;
    std::vector<std::string> extra;
    std::string profileExtra;
    int exit;
  } cases[] = {
      {"a comma in a value", {"--pin", "1234"}, "TelNum2=+7,900\n", 5},
      {"a letter without a Windows-1251 byte", {"--pin", "1234", "--telnum", "+7中"}, "", 5},
      {"no PIN", {}, "", 5},
      {"an input trigger out of range", {"--pin", "1234"}, "InputBox2=7\n", 2},
      {"a SIM list line without its phone", {"--sims", dir / "bad.csv"}, "", 2},
      {"a tracker missing from the SIM list", {"--sims", dir / "other.csv"}, "", 5},
      {"an unknown option", {"--speed", "9600"}, "", 2},
  };
  WriteFile(dir / "bad.csv", "345;1234\n");
  WriteFile(dir / "other.csv", "777;1234;+7900\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    tracker.ClearLog();
    std::vector<std::string> args = {"write", Profile(c.profileExtra)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result write = Run(args);
    EXPECT_EQ(write.exit, c.exit) << write.out << write.err;
    EXPECT_TRUE(tracker.Commands().empty()) << "sent: " << tracker.Commands().front();
  }
}

TEST_F(Companion, WatchWritesEachTrackerPluggedInWhileItRuns) {
  Process watch({CLI_PATH, "write", Profile(), "--watch", "--pin", "5555"});
  ASSERT_TRUE(watch.ReadUntil([&] { return watch.err.find("ожидание") != std::string::npos; }, 10s))
      << watch.err;
  EmulatedDevice& first = Plug("00345");
  ASSERT_TRUE(watch.ReadUntil([&] { return watch.out.find("00345:") != std::string::npos; }, 20s))
      << watch.out << watch.err;
  EmulatedDevice& second = Plug("00777");  // while the first is still attached
  ASSERT_TRUE(watch.ReadUntil([&] { return watch.out.find("00777:") != std::string::npos; }, 20s))
      << watch.out << watch.err;
  kill(watch.Pid(), SIGINT);
  EXPECT_EQ(watch.Wait(), 0) << watch.out << watch.err;
  EXPECT_EQ(std::count(watch.out.begin(), watch.out.end(), '\n'), 2) << watch.out;
  EXPECT_EQ(first.Memory().pin, "5555");
  EXPECT_EQ(second.Memory().pin, "5555");
  EXPECT_EQ(second.Memory().address, "198.51.100.7");
}

}  // namespace
