// The command-line companion as a production line runs it: the real
// executable, on an emulated USB bus whose trackers this test plugs in.
//   companion_test   (under umockdev-wrapper)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "Cp1251.h"
#include "DbfCreate.h"
#include "ProcessRun.h"
#include "RegisterFixture.h"
#include "TempDir.h"
#include "emulation/UsbEmulation.h"

namespace {

using emulation::EmulatedDevice;
using emulation::Fault;
using emulation::FaultKind;
using namespace std::chrono_literals;

const std::string kCli = BuiltPath(CLI_PATH);

// Each test gets a new fixture object, with its own bus and its own folder, so trackers, profiles
// and registers of one test do not reach the next. The usual course is to plug in trackers, write
// the input files to dir, run the companion to its end, then check its exit status, its two
// outputs, the memory of the trackers and the files it left.
class Companion : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves SetUp at once and the body of the test is not run, so inside a test testbed
  // is never null.
  void SetUp() override {
    if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
    testbed = std::make_unique<emulation::UsbTestbed>();
  }

  // Tests keep this reference while they plug in further trackers, and one reads it after
  // unplugging the device. The testbed therefore has to keep a device at the same address for the
  // whole test.
  EmulatedDevice& Plug(const std::string& serial) { return testbed->Plug({"RUDED OVU", serial}); }

  struct Result {
    int exit;
    std::string out, err;
  };
  // The first argument must not be empty, as its first character decides what is started: {"read"}
  // becomes the companion with "read", while {"/bin/sh", ...} is run as given and must name the
  // companion itself. The call returns after the process has ended, so out and err hold the whole
  // run.
  Result Run(std::vector<std::string> args) {
    if (args.front().front() != '/') args.insert(args.begin(), kCli);  // or a program to run it
    Process cli(args);
    const int exit = cli.WaitFor(30s);
    return {exit, cli.out, cli.err};
  }

  // A profile for a fleet: the keys of the window's settings file.
  std::string Profile(const std::string& extra = "") {
    // The same file is written anew at each call, so a later call replaces the text an earlier
    // path led to. The extra text lands after the last key of [DEVICE]: "InputBox2=7\n" is a
    // [DEVICE] key, and a key of another section has to bring its own section line. There is no
    // PIN here, which is why the tests give one by --pin or a SIM list.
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
  // A copy taken before the first command, so the comparisons at the end are with the state the
  // tracker began with and not with what the write left.
  const emulation::TrackerMemory before = tracker.Memory();
  const Result read = Run({"read"});
  ASSERT_EQ(read.exit, 0) << read.err;
  EXPECT_NE(read.out.find("IP=203.0.113.5\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("PIN=1234\n"), std::string::npos) << read.out;
  // The printed text is used as the profile exactly as it came, PIN included, which is why the
  // write below needs no --pin.
  WriteFile(dir / "read.ini", read.out);

  tracker.ClearLog();
  // An exit status of 0 and "verified" would also follow from writing wrong values faithfully.
  // Only the field by field comparison with the earlier copy shows that no value changed its form
  // on the way out and back.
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
  // The list gives serial numbers without their leading zeros: 345 has to find tracker 00345. The
  // line that begins with # is passed over and takes no tracker's place.
  WriteFile(dir / "sims.csv",
            "serial;pin;phone\n345;1111;+79000000345\n777;2222;+79000000777\n"
            "# spare\n1234;3333;+79000001234\n");
  const Result batch =
      Run({"write", Profile(), "--all", "--sims", dir / "sims.csv", "--register", dir / "fleet"});
  ASSERT_EQ(batch.exit, 0) << batch.out << batch.err;
  // One line for each tracker and no title line, so three newlines.
  EXPECT_EQ(std::count(batch.out.begin(), batch.out.end(), '\n'), 3) << batch.out;
  const char* pins[] = {"1111", "2222", "3333"};
  // The list and the pins stand in the order the trackers were plugged in, but each tracker is
  // looked up by its own reference, so the order in which the batch wrote them does not matter.
  for (int i = 0; i < 3; ++i) {
    const emulation::TrackerMemory memory = trackers[i]->Memory();
    EXPECT_EQ(memory.pin, pins[i]);
    EXPECT_EQ(memory.address, "198.51.100.7");
    EXPECT_EQ(memory.rate, 15);
    // 0xFD & 0xFE is 0xFC: bits 0 and 1 are clear and the other six are set.
    EXPECT_EQ(memory.smsFlags[0], 0xFD & 0xFE) << "SMS on, GPRS off, triggered by the second entry";
  }
  // --register takes a base name, and the main table is that name with .dbf. In the rows below 15
  // is PeriodDef and 60 is PeriodSendDef, the reverse of their order in the profile. Each row is
  // looked for as a part of the dump, so the order of the rows and any later columns are left
  // open.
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
  // With this fault the tracker acknowledges the command and keeps its old address, so the write
  // itself sees nothing wrong and only the read-back can tell.
  tracker.SetFault("GSM_SET_IP_PORT", Fault{FaultKind::Forget});
  const Result write = Run({"write", Profile(), "--pin", "4321"});
  // 7 is the status for a value found different, apart from 4 for a step that was refused: here
  // every command was accepted.
  EXPECT_EQ(write.exit, 7) << write.out << write.err;
  EXPECT_NE(write.out.find("[SERVER] IP: записано «198.51.100.7», в трекере «203.0.113.5»"),
            std::string::npos)
      << write.out;
  EXPECT_EQ(tracker.Memory().pin, "4321") << "the rest was written";
}

TEST_F(Companion, InputsTheTrackerRefusesFailItAreNamedAndAreNotRecorded) {
  EmulatedDevice& tracker = Plug("00345");
  // Unlike Forget, this fault answers with a refusal, so the failure is known from the write
  // itself.
  tracker.SetFault("GSM_SET_SMS", Fault{FaultKind::Refuse});
  const Result write = Run({"write", Profile(), "--pin", "4321", "--register", dir / "fleet"});
  EXPECT_EQ(write.exit, 4) << write.out << write.err;
  EXPECT_EQ(write.out.find("проверено"), std::string::npos) << write.out;
  // TelNum2 is named although the profile does not set it. The names come from the settings the
  // refused steps carry, not from the keys the profile happens to have.
  for (const char* key : {"[DEVICE] GPRS1", "[DEVICE] SMS1", "[DEVICE] InputBox1",
                          "[DEVICE] TelNum1", "[DEVICE] TelNum2"}) {
    EXPECT_NE(write.out.find(key), std::string::npos) << key << " in " << write.out;
  }
  // The register is not even created, so a failed first tracker leaves no empty table behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "fleet.dbf")) << "no tracker to record, no register";
  EXPECT_EQ(tracker.Memory().pin, "4321") << "the write went on past the inputs";
}

TEST_F(Companion, NoTrackerAndAnUnwritableRegisterHaveExitCodesOfTheirOwn) {
  // Both runs have to come before Plug below, because they need a bus without a tracker.
  EXPECT_EQ(Run({"read"}).exit, 3);
  const Result list = Run({"list"});
  EXPECT_EQ(list.exit, 3);
  EXPECT_NE(list.err.find("не подключены"), std::string::npos) << list.err;
  Plug("00345");
  // The folder "missing" does not exist, so the register's files cannot be made in it. The tracker
  // is attached and the values are good, which leaves the register as the one reason for failure.
  const Result write =
      Run({"write", Profile(), "--pin", "4321", "--register", dir / "missing/fleet"});
  EXPECT_EQ(write.exit, 6) << write.out << write.err;
}

TEST_F(Companion, TheOperatorChosenInTheWindowGivesItsAccessPointAsTheWindowDoes) {
  EmulatedDevice& tracker = Plug("00345");
  // The [APN] keys and the operator disagree on purpose: the file names internet.beeline.ru with a
  // user and a password, yet Operator=2 has to win and give "internet" with both empty. The USSD
  // code follows the operator too: the file has *102# and the register must show *100#.
  WriteFile(dir / "vad.ini",
            "[NET]\nOperator=2\nUSSD=*102#\n[APN]\nApnDef=internet.beeline.ru\nUserDef=beeline\n"
            "PasswordDef=beeline\n[SERVER]\nServPassDef=srv\nIP=198.51.100.7\nPort=5001\n");
  const Result write =
      Run({"write", dir / "vad.ini", "--pin", "4321", "--register", dir / "fleet"});
  ASSERT_EQ(write.exit, 0) << write.out << write.err;
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // A plain find would also accept the word further on in the line.
  EXPECT_EQ(write.out.rfind("проверено 00345: ", 0), 0u) << write.out;
  EXPECT_EQ(tracker.Memory().apn, "internet");
  EXPECT_EQ(tracker.Memory().user, "");
  EXPECT_EQ(tracker.Memory().apnPassword, "");
  const std::string rows = RunReader(kDumpScript, dir / "fleet.dbf");
  EXPECT_NE(rows.find("|internet|||198.51.100.7|5001|0|"), std::string::npos) << rows;
  EXPECT_NE(rows.find("|*100#"), std::string::npos) << rows;
}

// UTF-16 little-endian with its byte-order mark, as "Unicode text" is saved.
std::string Utf16(const std::string& ascii) {
  // Right for ASCII only: each character becomes its own byte and a zero byte, so "A" is 41 00.
  // The pair is built from a list of characters because a zero byte in a plain literal would end
  // the string there.
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// The same two trackers go through all the lists, and each list has PINs that no other list uses.
// A list that was misread, or not written at all, would therefore leave the PINs of the case
// before and fail.
TEST_F(Companion, SimListsAreReadAsSpreadsheetsSaveThem) {
  EmulatedDevice* trackers[] = {&Plug("00345"), &Plug("00777")};
  const struct {
    const char* why;
    std::string list;
    const char* pins[2];
  } cases[] = {
      {"titles in another order",
       "Serial;Phone;PIN\n345;+79000000345;1111\n777;+7900;2222\n",
       {"1111", "2222"}},
      {"Russian titles, commas",
       "Телефон,Серийный номер,pin\n+7901,345,3333\n+7902,777,4444\n",
       {"3333", "4444"}},
      {"a byte-order mark before a first line without titles",
       "\xEF\xBB\xBF"
       "345;5555;+7901\r\n777;6666;+7902\r\n",
       {"5555", "6666"}},
      {"Russian titles in Windows-1251, as a Russian Windows saves CSV",
       "\xD1\xE5\xF0\xE8\xE9\xED\xFB\xE9\x20\xED\xEE\xEC\xE5\xF0\x3B\x50\x49\x4E\x3B\xD2\xE5"
       "\xEB\xE5\xF4\xEE\xED\r\n345;1212;+7903\r\n777;3434;+7904\r\n",
       {"1212", "3434"}},
      {"UTF-16 with its mark, as \"Unicode text\" is saved",
       Utf16("Serial;PIN;Phone\r\n345;5656;+7905\r\n777;7878;+7906\r\n"),
       {"5656", "7878"}},
      {"lines ended by CR alone", "345;9090;+7907\r777;1313;+7908\r", {"9090", "1313"}},
      {"cells in quotes, as CSV has them",
       "\"serial\",\"pin\",\"phone\"\n\"345\",\"2424\",\"+79001234560\"\n777,\"4646\",\"+7 (900) "
       "\"\"1\"\"\"\n",
       {"2424", "4646"}},
  };
  // Each tracker its own number: one number twice is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(dir / "sims.csv", c.list);
    const Result write = Run({"write", Profile(), "--all", "--sims", dir / "sims.csv"});
    EXPECT_EQ(write.exit, 0) << write.out << write.err;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(trackers[i]->Memory().pin, c.pins[i]);
  }
  // These two checks read what the last list of the table left in the trackers, so the list with
  // quoted cells has to stay last. A doubled quote inside a quoted cell stands for one: the cell
  // ending in ""1""" yields "1" with its quotes kept, and the cell's own outer pair is dropped.
  EXPECT_EQ(trackers[0]->Memory().telNum, "+79001234560") << "without its quotes";
  EXPECT_EQ(trackers[1]->Memory().telNum, "+7 (900) \"1\"");

  // What is no SIM list is said as such, with nothing sent.
  const std::pair<std::string, const char*> refused[] = {
      {"serial;pin;phone\n", "нет ни одной строки"},
      {"\xEF\xBB\xBF", "нет ни одной строки"},
      {"345;1111;\"+7900\n", "кавычка не закрыта"},
      {[] {
         // The loop runs from 0 to 100,000 inclusive and so makes 100,001 lines, one over the
         // limit. All of them are comments, which shows that lines are counted and not trackers.
         std::string many;
         for (int line = 0; line <= 100'000; ++line) many += "# a line\n";
         return many;
       }(),
       "больше 100000 строк"},
      {std::string("3\0"
                   "4\0"
                   "5\0;\0",
                   8),
       "нулевые байты"},
  };
  // The list with zero bytes is given with its length, 8, because a constructor that looks for the
  // end of the text would stop after the "3". Its literal is cut into pieces because \0 followed
  // by 4 or 5 would be read as one octal escape. It is text in two-byte characters without the
  // mark that would say so.
  for (const auto& [list, said] : refused) {
    SCOPED_TRACE(said);
    WriteFile(dir / "sims.csv", list);
    const Result write = Run({"write", Profile(), "--all", "--sims", dir / "sims.csv"});
    EXPECT_EQ(write.exit, 2) << write.out << write.err;
    EXPECT_NE(write.err.find(said), std::string::npos) << write.err;
  }
}

TEST_F(Companion, ValuesTheWindowWouldRefuseStopEverythingBeforeATrackerIsTouched) {
  EmulatedDevice& tracker = Plug("00345");
  // The two files differ in the server's address: this one lacks it and the access point, the next
  // lacks only the access point. That is what tells apart, further down, what --defaults may fill
  // in and what it may not.
  WriteFile(dir / "only.ini", "[SERVER]\nServPassDef=srv\n[DEVICE]\nPIN=1234\n");
  WriteFile(dir / "server.ini", "[SERVER]\nIP=198.51.100.7\nServPassDef=srv\n[DEVICE]\nPIN=1234\n");
  const struct {
    const char* why;
    std::vector<std::string> args;
    int exit;
    const char* named;  // in the message
  } cases[] = {
      // A value refused is 5 whatever its source; the file's shape is 2.
      {"a SIM list whose PIN is letters",
       {"--sims", dir / "letters.csv"},
       5,
       "letters.csv\", строка 2"},
      {"a SIM list whose PIN has five digits",
       {"--sims", dir / "five.csv"},
       5,
       "five.csv\", строка 1"},
      {"a SIM list whose PIN has three digits",
       {"--sims", dir / "three.csv"},
       5,
       "three.csv\", строка 1"},
      {"a PIN of three digits", {"--pin", "123"}, 5, "--pin"},
      {"a first serial number with a typo", {"--sims", dir / "typo.csv"}, 2, "typo.csv:1:"},
      {"a PIN of letters", {"--pin", "abcd"}, 5, "--pin"},
      {"a phone number with a comma", {"--pin", "1234", "--telnum", "+7,900"}, 5, "--telnum"},
      {"a misspelt key, strictly", {"--pin", "1234", "--strict"}, 2, "ServerPassword"},
      {"a watch with a PIN that can never pass", {"--pin", "12", "--watch"}, 5, "--pin"},
  };
  WriteFile(dir / "letters.csv", "serial;pin;phone\n345;abcd;+7900\n");
  WriteFile(dir / "five.csv", "345;11111;+7900\n");
  WriteFile(dir / "three.csv", "345;111;+7900\n");
  WriteFile(dir / "typo.csv", "34a;1111;+7900\n777;2222;+7900\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    tracker.ClearLog();
    // Every case carries the misspelt key ServerPassword, but only the --strict case may stop
    // because of it. The others have to be refused for the reason they name, which the check on
    // c.named below makes sure of.
    std::vector<std::string> args = {"write", Profile("[SERVER]\nServerPassword=x\n")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result write = Run(args);
    EXPECT_EQ(write.exit, c.exit) << write.out << write.err;
    EXPECT_NE(write.err.find(c.named), std::string::npos) << write.err;
    // A run with --watch says it is waiting once it starts to wait. The word must be missing,
    // because a PIN that fits no tracker has to end the run before that.
    EXPECT_EQ(write.err.find("ожидание"), std::string::npos) << write.err;
    // The text after << is evaluated only when the check fails, that is when there is a command,
    // so front() is not called on an empty list.
    EXPECT_TRUE(tracker.Commands().empty()) << "sent: " << tracker.Commands().front();
  }

  // What the window would keep out at the keyboard is refused from a
  // profile too: the same digits and lengths.
  const std::string fleet = ReadFile(Profile());
  const std::pair<const char*, const char*> untypeable[] = {
      {"[DEVICE]\nPeriodSendDef=-5\n", "[DEVICE] PeriodSendDef"},
      {"[DEVICE]\nPeriodSendDef=123456\n", "[DEVICE] PeriodSendDef"},
      {"[DEVICE]\nPeriodDef=1000\n", "[DEVICE] PeriodDef"},
      {"[APN]\nApnDef=internet.with.a.name.longer.than.fifty.characters.ru\n", "[APN] ApnDef"},
      // A server the tracker would take and never reach: one refusal code
      // for every value refused, whatever rule refuses it.
      {"[SERVER]\nPort=abc\nServPassDef=srv\nIP=198.51.100.7\n", "[SERVER] Port"},
      {"[SERVER]\nPort=2225ab\nServPassDef=srv\nIP=198.51.100.7\n", "[SERVER] Port"},
      {"[SERVER]\nPort=99999\nServPassDef=srv\nIP=198.51.100.7\n", "[SERVER] Port"},
      {"[SERVER]\nIP=not an ip!\nServPassDef=srv\n", "[SERVER] IP"},
      {"[SERVER]\nIP==1+2\nServPassDef=srv\n", "[SERVER] IP"},
      {"[DEVICE]\nWriteMethod=7\n", "[DEVICE] WriteMethod"},
      {"[NET]\nOperator=9\n", "[NET] Operator"},
      {"[DEVICE]\nPeriodDef=-1\n", "[DEVICE] PeriodDef"},
      // Exactly a number of its range, or refused: none becomes "другой" unsaid.
      {"[NET]\nOperator=1e9\n", "строка 2: [NET] Operator=1e9"},
      {"[NET]\nOperator=0x\n", "[NET] Operator=0x"},
      {"[NET]\nOperator=\xEF\xBC\x91\n", "[NET] Operator=１"},
      {"[NET]\nOperator=\n", "[NET] Operator="},
      {"[DEVICE]\nSMS1=+1\n", "[DEVICE] SMS1=+1"},
      // A control character inside a value refuses it, never cuts it.
      {"[APN]\nApnDef=inter\tnet\n", "[APN] ApnDef=inter…"},
  };
  for (const auto& [first, named] : untypeable) {
    SCOPED_TRACE(first);
    WriteFile(dir / "untypeable.ini", first + fleet);  // the first key wins
    const Result write = Run({"write", dir / "untypeable.ini", "--pin", "1234"});
    EXPECT_EQ(write.exit, 5) << write.err;
    EXPECT_NE(write.err.find(named), std::string::npos) << write.err;
    EXPECT_TRUE(tracker.Commands().empty());
  }

  // A profile as Windows saves it: "Unicode text" (UTF-16), or lines ended
  // by CR alone, is read as it is.
  for (const std::string& saved : {Utf16(fleet), std::string(fleet)}) {
    std::string text = saved;
    // The round is told by its text: the UTF-16 copy differs from fleet and is left alone, while
    // the plain copy has every LF turned into a CR.
    if (saved == fleet) std::replace(text.begin(), text.end(), '\n', '\r');
    WriteFile(dir / "windows.ini", text);
    const Result check = Run({"write", dir / "windows.ini", "--pin", "1234", "--check"});
    EXPECT_EQ(check.exit, 0) << check.err;
    EXPECT_NE(check.out.find(" IP=198.51.100.7 "), std::string::npos) << check.out;
  }

  // A profile larger than any settings file is refused before it is read whole.
  WriteFile(dir / "huge.ini", fleet + "; " + std::string(1 << 20, 'x') + "\n");
  const Result huge = Run({"write", dir / "huge.ini", "--pin", "1234", "--check"});
  EXPECT_EQ(huge.exit, 2);
  EXPECT_NE(huge.err.find("файл больше 1 МБ"), std::string::npos) << huge.err;

  // A profile that names no access point or password is the window's
  // defaults only when asked for, and no server never (the window's is a
  // documentation address); an unknown key is said.
  Result write = Run({"write", dir / "only.ini"});
  // Only the two missing keys are named: ServPassDef and PIN are in the file. The space after "IP"
  // in the text looked for leaves no room for a comma and a further key.
  EXPECT_EQ(write.exit, 2) << write.err;
  EXPECT_NE(write.err.find("нет ключей [APN] ApnDef, [SERVER] IP "), std::string::npos)
      << write.err;
  EXPECT_TRUE(tracker.Commands().empty());
  // The same misspelt key that --strict turned into an error is only a warning here, and the
  // tracker is written.
  write = Run({"write", Profile("[SERVER]\nServerPassword=x\n"), "--pin", "1234"});
  EXPECT_EQ(write.exit, 0) << write.err;
  EXPECT_NE(write.err.find("неизвестный ключ [SERVER] ServerPassword"), std::string::npos)
      << write.err;
  // The write just above did send commands, so without this the check for an empty log after the
  // next run would fail.
  tracker.ClearLog();
  // --defaults supplies the access point, so ApnDef is gone from the message, but the server's
  // address is still asked for.
  write = Run({"write", dir / "only.ini", "--defaults"});
  EXPECT_EQ(write.exit, 2) << write.out << write.err;
  EXPECT_NE(write.err.find("нет ключей [SERVER] IP "), std::string::npos) << write.err;
  EXPECT_TRUE(tracker.Commands().empty());
  write = Run({"write", dir / "server.ini", "--defaults"});
  EXPECT_EQ(write.exit, 0) << write.out << write.err;
  EXPECT_EQ(tracker.Memory().address, "198.51.100.7");
}

TEST_F(Companion, TheRegisterRecordsOnlyWhatTheTrackerWasFoundToKeep) {
  EmulatedDevice& tracker = Plug("00345");
  ASSERT_EQ(Run({"write", Profile(), "--pin", "1111", "--register", dir / "fleet"}).exit, 0);
  // Set only after a good first run, so tracker and register both hold 1111 before the second PIN
  // is acknowledged and forgotten.
  tracker.SetFault("GSM_SET_PIN", Fault{FaultKind::Forget});
  const Result write = Run({"write", Profile(), "--pin", "2222", "--register", dir / "fleet"});
  EXPECT_EQ(write.exit, 7) << write.out << write.err;
  EXPECT_EQ(write.out.rfind("ошибка 00345: ", 0), 0u) << write.out;
  EXPECT_NE(write.out.find("[DEVICE] PIN: записано «2222», в трекере «1111»"), std::string::npos)
      << write.out;
  // The row must still say 1111, which is what the tracker really has. A register that took the
  // value sent would say 2222, and the PIN on record would not open the SIM.
  const std::string rows = RunReader(kDumpScript, dir / "fleet.dbf");
  EXPECT_NE(rows.find("L|00345|1111|"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("2222"), std::string::npos) << rows;
}

// Which of the two trackers the batch takes first is not fixed. Both therefore get the same
// callback and share its flags, and the checks find out afterwards which one was written.
TEST_F(Companion, ASignalLetsTheTrackerUnderWayFinishThenStops) {
  EmulatedDevice* trackers[] = {&Plug("00345"), &Plug("00777")};
  const struct {
    const char* why;
    std::vector<int> signals;  // sent as the first tracker written receives its access point
    std::vector<int> later;    // sent as it receives the command after that
    bool finished;             // whether that tracker was still written whole
  } cases[] = {
      {"one Ctrl+C", {SIGINT}, {}, true},
      {"a closed terminal", {SIGHUP}, {}, true},
      {"a logout: HUP, then TERM", {SIGHUP}, {SIGTERM}, true},
      {"Ctrl+C, then TERM", {SIGINT}, {SIGTERM}, true},
      {"Ctrl+C twice", {SIGINT}, {SIGINT}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    pid_t pid = -1;
    // Cleared for each case. exchange returns the old value, so each group of signals goes out
    // once per case, whichever tracker receives the command.
    std::atomic<bool> sent{false}, sentLater{false};
    for (EmulatedDevice* tracker : trackers) {
      tracker->ClearLog();
      tracker->Update([&](emulation::TrackerFirmware& f) {
        // Without this the password would still be srv12345 from the case before, and the check on
        // the memory could not tell a whole write from a broken one.
        f.memory.password = "old";
        f.onCommand = [&](const std::string& name) {
          // This test stands before the one that sets sent, so the later signals wait for the next
          // command. At GSM_SET_APN sent is still false and only the first group goes; at the
          // command after it sent is true and the second group follows. In the other order both
          // groups would go out at the same command.
          if (sent && !sentLater.exchange(true)) {
            for (const int signal : c.later) kill(pid, signal);
          }
          if (name != "GSM_SET_APN" || sent.exchange(true)) return;
          for (const int signal : c.signals) kill(pid, signal);
        };
      });
    }
    Process batch({kCli, "write", Profile(), "--all", "--pin", "4321"});
    pid = batch.Pid();
    const int exit = batch.WaitFor(30s);
    for (EmulatedDevice* tracker : trackers) {
      // The callback refers to pid, the two flags and c, which end with this round of the loop, so
      // it must be gone before they are.
      tracker->Update([](emulation::TrackerFirmware& f) { f.onCommand = nullptr; });
    }
    // 8 in every case, also when the tracker under way was finished: the status says that the
    // batch was cut short, not that a tracker failed.
    EXPECT_EQ(exit, 8) << batch.out << batch.err;
    EXPECT_NE(batch.err.find("итого:"), std::string::npos) << batch.err;
    // The first Ctrl+C is said to be taken, once.
    const std::string taken = "Ctrl+C: начатый трекер будет дописан";
    const std::size_t said = batch.err.find(taken);
    // The notice is for someone at the keyboard, so it is expected only when the first signal is
    // SIGINT. After SIGHUP it must be absent, even though the tracker is finished in the same way.
    EXPECT_EQ(said != std::string::npos, c.signals.front() == SIGINT) << batch.err;
    if (said != std::string::npos) {
      EXPECT_EQ(batch.err.find(taken, said + 1), std::string::npos) << batch.err;
    }
    // Only one tracker may have received commands. If it is not the first, the second is taken as
    // the one written and the first must have an empty log.
    const bool firstIsWritten = !trackers[0]->Commands().empty();
    EmulatedDevice& written = firstIsWritten ? *trackers[0] : *trackers[1];
    EXPECT_TRUE((firstIsWritten ? trackers[1] : trackers[0])->Commands().empty())
        << "the next tracker is not begun";
    const std::vector<std::string> commands = written.Commands();
    // GSM_SET_PASSWORD comes after the signals, so its presence shows whether the write went on.
    // The log shows that it was sent and the memory below that it was kept; both have to agree
    // with the case.
    EXPECT_EQ(std::any_of(commands.begin(), commands.end(),
                          [](const std::string& command) {
                            return command.rfind("GSM_SET_PASSWORD", 0) == 0;
                          }),
              c.finished);
    EXPECT_EQ(written.Memory().password == "srv12345", c.finished);
    EXPECT_EQ(batch.out.rfind(c.finished ? "проверено " : "ошибка ", 0), 0u) << batch.out;
  }
}

TEST_F(Companion, AFileSizeLimitIsARegisterErrorThatChangesNoFile) {
  // The folder's name is Windows-1251, as on a share that an older system made.
  const std::string folder = dir / "\xF0\xE5\xE3";
  std::filesystem::create_directory(folder);
  Plug("00345");
  ASSERT_EQ(Run({"write", Profile(), "--pin", "4321", "--register", folder + "/fleet"}).exit, 0);
  // Plugged in only after the first run, which so had a single tracker and nothing to choose. The
  // second run has two and names the new one.
  Plug("00777");
  // The size of this table is also the limit for the second run. No file can then grow beyond it,
  // and a second row in the main table does not fit.
  const std::string main = ReadFile(folder + "/fleet.dbf");
  const std::string shortTable = ReadFile(folder + "/fleet-srv.DBF");
  const Result write =
      Run({"/usr/bin/prlimit", "--fsize=" + std::to_string(main.size()), kCli, "write", Profile(),
           "--serial", "777", "--pin", "4321", "--register", folder + "/fleet", "--json"});
  // A write past the limit raises SIGXFSZ, which by default ends the process. An ordinary exit
  // with 6 and a complete JSON line shows that the run outlived it and reported an error.
  EXPECT_EQ(write.exit, 6) << write.out << write.err;
  EXPECT_NE(write.out.find("\"register\":{\"stored\":false,\"reason\":"), std::string::npos)
      << write.out;
  EXPECT_NE(write.out.find("\\u00f0\\u00e5\\u00e3"), std::string::npos) << write.out;
  EXPECT_TRUE(IsValidUtf8(write.out)) << write.out;
  // Both tables are compared byte for byte, so neither a part of the new row nor a changed header
  // may be left in either of them.
  EXPECT_EQ(ReadFile(folder + "/fleet.dbf"), main);
  EXPECT_EQ(ReadFile(folder + "/fleet-srv.DBF"), shortTable);
}

TEST_F(Companion, AFileSizeLimitLeavesNoHalfLineInTheLog) {
  Plug("00345");
  const std::string log = dir / "day.csv";
  ASSERT_EQ(Run({"write", Profile(), "--pin", "4321", "--log", log}).exit, 0);
  const std::string before = ReadFile(log);
  // 40 bytes more than the log has now is too little for a line, whose settings up to the server's
  // password already take more. A part of the line could still be written, so an unchanged file
  // means that such a part was taken back.
  const Result write = Run({"/usr/bin/prlimit", "--fsize=" + std::to_string(before.size() + 40),
                            kCli, "write", Profile(), "--pin", "4321", "--log", log, "--json"});
  // 9 stands for a tracker that was written while its line in the log was not, so a script can
  // tell it from a failed tracker.
  EXPECT_EQ(write.exit, 9) << write.out << write.err;
  EXPECT_NE(write.out.find("\"log\":{\"written\":false"), std::string::npos) << write.out;
  EXPECT_EQ(ReadFile(log), before);
}

// A main table another program made without the serial number's field:
// looking up who holds a phone number meets it, and says so as a register
// failure, not as an abort.
TEST_F(Companion, AMainTableWithoutTheSerialFieldIsARegisterFailure) {
  // The table has the phone field alone. The lookup can thus find the number, and fails only when
  // it needs the serial number of the row that holds it.
  ASSERT_TRUE(reg::CreateTable(dir / "fleet.dbf", {{"TELNUM", 'C', 20}}));
  {
    // The inner scope ends the table's life before the companion opens the same file.
    DbfTable table;
    table.SetDirectory(dir.Folder());
    table.SetTableName("fleet.dbf");
    table.Open();
    table.Insert();
    table.SetField("TELNUM", "+79000000777");
    table.Post();
  }
  // The number is the one just stored. With another number no row would match, and the missing
  // field might go unnoticed.
  WriteFile(dir / "sims.csv", "serial;pin;phone\n345;1111;+79000000777\n");
  const Result check =
      Run({"write", Profile(), "--check", "--sims", dir / "sims.csv", "--register", dir / "fleet"});
  EXPECT_EQ(check.exit, 6) << check.err;
  EXPECT_NE(check.err.find("SERNUM"), std::string::npos) << check.err;
  // --check only reads: the short table it lacks is not made.
  EXPECT_FALSE(std::filesystem::exists(dir / "fleet-srv.DBF"));
}

TEST_F(Companion, CheckShowsWhatEachTrackerWouldGetAndTouchesNothing) {
  EmulatedDevice& tracker = Plug("00345");
  WriteFile(dir / "sims.csv", "serial;pin;phone\n345;1111;+79000000345\n777;2222;+79000000777\n");
  // The SIM list from standard input, as a pipe from a spreadsheet's export gives it.
  const Result check = Run({"/bin/sh", "-c",
                            std::string("exec \"$0\" write \"$1\" --check --sims - "
                                        "--register \"$2\" < \"$3\""),
                            kCli, Profile(), dir / "fleet", dir / "sims.csv"});
  EXPECT_EQ(check.exit, 0) << check.err;
  EXPECT_NE(check.out.find("00345: PIN=*** "), std::string::npos) << check.out;
  // 00777 is not plugged in. --check goes through the lines of the SIM list, not through the
  // attached trackers.
  EXPECT_NE(check.out.find("00777: PIN=*** ServPassDef=*** "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" IP=198.51.100.7 "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" TelNum=+79000000777 "), std::string::npos) << check.out;
  EXPECT_TRUE(tracker.Commands().empty());
  // A register that does not exist yet is no error for --check, and it is not created by being
  // looked at.
  EXPECT_FALSE(std::filesystem::exists(dir / "fleet.dbf"));

  // For scripts, an object per tracker, its secrets masked as well.
  const Result json = Run({"write", Profile(), "--check", "--sims", dir / "sims.csv", "--json"});
  EXPECT_EQ(json.exit, 0) << json.err;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
  EXPECT_EQ(json.out.rfind("{\"serial\":\"00345\",\"settings\":{\"[DEVICE] PIN\":\"***\",", 0), 0u)
      << json.out;
  EXPECT_NE(json.out.find("\"[SERVER] IP\":\"198.51.100.7\""), std::string::npos) << json.out;
  // The two PINs, the server's password and the access point's password must be missing from both
  // forms of the output, wherever they might turn up and not just under their own keys.
  for (const char* secret : {"1111", "2222", "srv12345", "fleetpw"}) {
    EXPECT_EQ(json.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(check.out.find(secret), std::string::npos) << secret;
  }
}

// Whether the process is blocked in fcntl (waiting for a lock), as the
// kernel shows it.
bool WaitingInFcntl(pid_t pid) {
  // For a blocked process the file begins with the number of its system call, followed by the
  // arguments. The space after the number keeps a longer number with the same first digits from
  // matching.
  return ReadFile("/proc/" + std::to_string(pid) + "/syscall")
             .rfind(std::to_string(SYS_fcntl) + " ", 0) == 0;
}

TEST_F(Companion, CompanionsShareOneRecordUnderALockAndKeepItsSecretsOut) {
  Plug("00345");
  Plug("00777").SetFault("GSM_SET_PIN", Fault{FaultKind::Refuse});
  // Another companion holds the record: this one waits for it, and writes after.
  const int held = open((dir / "day.csv").c_str(), O_RDWR | O_CREAT, 0644);
  // All zeros mean from the start of the file with length 0, which for fcntl is the whole file
  // however far it grows. The lock belongs to this process, so it stands in the way of the
  // companion, which is another.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(held, F_SETLK, &lock), 0);
  Process first(
      {kCli, "write", Profile(), "--serial", "345", "--pin", "4321", "--log", dir / "day.csv"});
  const auto end = std::chrono::steady_clock::now() + 30s;
  // The condition given to ReadUntil is never true, so each turn lasts its 10 ms and takes in what
  // the companion prints meanwhile. Waiting for the state itself, with a limit of 30 seconds, does
  // not depend on how fast the machine is.
  while (!WaitingInFcntl(first.Pid()) && std::chrono::steady_clock::now() < end) {
    first.ReadUntil([] { return false; }, 10ms);
  }
  EXPECT_TRUE(WaitingInFcntl(first.Pid())) << first.out << first.err;
  // This has to come after the wait was seen: POSIX drops a process's fcntl locks on a file as
  // soon as it closes any descriptor of that file, and reading the log here opens and closes it.
  EXPECT_EQ(ReadFile(dir / "day.csv"), "");
  lock.l_type = F_UNLCK;
  fcntl(held, F_SETLK, &lock);
  close(held);
  EXPECT_EQ(first.WaitFor(30s), 0) << first.out << first.err;
  const Result second =
      Run({"write", Profile(), "--serial", "777", "--pin", "4321", "--log", dir / "day.csv"});
  EXPECT_EQ(second.exit, 4) << second.out << second.err;

  const std::string log = ReadFile(dir / "day.csv");
  // One title line and one line for each run: the second companion found a log with titles and did
  // not write them again.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  EXPECT_EQ(log.rfind("время,рабочее место,оператор,серийный номер,", 0), 0u) << log;
  EXPECT_NE(log.find(",00345,***,***,15,60,internet.fleet,fleet,***,198.51.100.7,5001,"),
            std::string::npos)
      << log;
  // A line ends with the result and the exit status of its tracker. The failed tracker is logged
  // too, with the 4 that the refused PIN gave its run.
  EXPECT_NE(log.find(",проверено,0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(",ошибка,4\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("4321"), std::string::npos) << log;
  EXPECT_EQ(log.find("srv12345"), std::string::npos) << log;
}

// The lock is held by this process all through both runs. The log must not be read before it is
// released, since opening and closing the file here would drop the lock.
TEST_F(Companion, ALogHeldByAnotherProgramIsWaitedForFiveSecondsOrUntilASignal) {
  Plug("00345");
  const std::string log = dir / "day.csv";
  const int held = open(log.c_str(), O_RDWR | O_CREAT, 0644);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(held, F_SETLK, &lock), 0);

  // Held past the wait: the tracker is recorded, its line not, and the run
  // says so with a status of its own.
  const auto start = std::chrono::steady_clock::now();
  const Result timedOut = Run(
      {"write", Profile(), "--pin", "4321", "--log", log, "--register", dir / "fleet", "--json"});
  // Five seconds of waiting and under one for all the rest. The upper bound is what catches a wait
  // that has no end or starts over.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  EXPECT_EQ(timedOut.exit, 9) << timedOut.out << timedOut.err;
  EXPECT_NE(timedOut.out.find("\"log\":{\"written\":false,\"reason\":\"журнал \\\"" + log),
            std::string::npos)
      << timedOut.out;
  EXPECT_NE(timedOut.out.find("трекер уже в реестре"), std::string::npos) << timedOut.out;
  // The register comes before the log, so a log that cannot be had does not undo the record. The
  // row with the new PIN bears out what the message says.
  EXPECT_NE(RunReader(kDumpScript, dir / "fleet.dbf").find("L|00345|4321|"), std::string::npos);

  // Ctrl+C ends the wait at once.
  Process waiting({kCli, "write", Profile(), "--pin", "4321", "--log", log});
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!WaitingInFcntl(waiting.Pid()) && std::chrono::steady_clock::now() < end) {
    waiting.ReadUntil([] { return false; }, 10ms);
  }
  // ASSERT and not EXPECT: a signal sent before the companion waits for the lock would meet it at
  // another step, and the checks below would then say nothing about the wait.
  ASSERT_TRUE(WaitingInFcntl(waiting.Pid())) << waiting.out << waiting.err;
  kill(waiting.Pid(), SIGINT);
  // One second is well under the five the wait may last, so the signal must have ended it. The
  // status is 9, for the missing line, and not the 8 of a batch cut short.
  EXPECT_EQ(waiting.WaitFor(1s), 9) << waiting.out << waiting.err;
  EXPECT_NE(waiting.out.find("ожидание прервано сигналом"), std::string::npos) << waiting.out;
  close(held);
  // Read only after the lock was given up, and still empty: neither run wrote even the titles.
  EXPECT_EQ(ReadFile(log), "");
}

TEST_F(Companion, AClosedOutputEndsTheBatchAfterTheTrackerIsRecordedAndLogged) {
  Plug("00345");
  Plug("00777");
  int out[2];
  // O_CLOEXEC keeps both ends of the pipe from the companion. The copy that adddup2 makes as its
  // descriptor 1 does not carry the flag, so its standard output is the one end it gets, and that
  // has no reader.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  close(out[0]);  // the reader has gone (head -1 has what it wanted)
  // Named strings, because argv below keeps pointers into them: a temporary would be gone before
  // posix_spawn reads it.
  const std::string profile = Profile(), log = dir / "day.csv", fleet = dir / "fleet";
  const char* argv[] = {kCli.c_str(), "write",     profile.c_str(), "--all",       "--pin", "4321",
                        "--log",      log.c_str(), "--register",    fleet.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, kCli.c_str(), &actions, nullptr, const_cast<char**>(argv), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. An
  // ordinary exit shows that the failed write was handled, and only then does WEXITSTATUS mean
  // anything.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 8);

  const std::string rows = RunReader(kDumpScript, fleet + ".dbf"), lines = ReadFile(log);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;  // the titles and one row
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  for (const char* serial : {"00345", "00777"}) {
    // Which tracker came first is not fixed, so the check is that a serial number stands in both
    // files or in neither. With the counts above this means one tracker, recorded and logged
    // alike.
    EXPECT_EQ(rows.find(serial) == std::string::npos, lines.find(serial) == std::string::npos)
        << serial;
  }
}

TEST_F(Companion, NoLogCellRunsAsAFormula) {
  Plug("00345");
  // The first = ends the key, so UserDef==1+2 has the value "=1+2". The four values begin with @,
  // =, - and +, the characters a spreadsheet may take as the start of a formula.
  WriteFile(dir / "formula.ini",
            "[APN]\nApnDef=@SUM(A1)\nUserDef==1+2\nPasswordDef=x\n"
            "[SERVER]\nServPassDef=srv12345\nIP=198.51.100.7\nPort=5001\n"
            "[DEVICE]\nTelNum1=-1+2\nTelNum2=+79001234567\n");
  const Result write =
      Run({"write", dir / "formula.ini", "--pin", "4321", "--log", dir / "day.csv"});
  ASSERT_EQ(write.exit, 0) << write.out << write.err;
  // Read as a spreadsheet would take each cell.
  WriteFile(dir / "cells.py",
            "import csv, sys\n"
            "for row in csv.reader(open(sys.argv[1], encoding='utf-8')):\n"
            "    print('\\n'.join(row))\n");
  // umockdev-wrapper preloads its library into all that is started under it; env -u takes it away
  // for Python, which has no need of the emulated bus.
  Process reader(
      {"/usr/bin/env", "-u", "LD_PRELOAD", "/usr/bin/python3", dir / "cells.py", dir / "day.csv"});
  ASSERT_EQ(reader.WaitFor(30s), 0) << reader.err;
  // The first three get an apostrophe in front, which makes a spreadsheet take them as text. A
  // phone number, a plus and digits alone, stays as it is.
  for (const char* cell : {"'=1+2", "'@SUM(A1)", "'-1+2", "+79001234567"}) {
    EXPECT_NE(reader.out.find(std::string("\n") + cell + "\n"), std::string::npos)
        << cell << " in\n"
        << reader.out;
  }
  // Looks at the first character after every newline, that is of each cell but the very first. +
  // and - are left out, because a phone number rightly begins with a plus. After the last newline
  // there is nothing to read, and '\n' stands in for it.
  for (std::size_t at = 0; (at = reader.out.find('\n', at)) != std::string::npos; ++at) {
    const char first = at + 1 < reader.out.size() ? reader.out[at + 1] : '\n';
    EXPECT_TRUE(first != '=' && first != '@') << reader.out.substr(at + 1, 20);
  }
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
      {"an input trigger out of range", {"--pin", "1234"}, "InputBox2=7\n", 5},
      {"a SIM list line without its phone", {"--sims", dir / "bad.csv"}, "", 2},
      {"a tracker missing from the SIM list", {"--sims", dir / "other.csv"}, "", 5},
      {"an unknown option", {"--speed", "9600"}, "", 2},
  };
  // The cases name these two files by path only, so they can be made after the table, as long as
  // it is before the first run. bad.csv lacks a field, which is a fault of shape and gives 2;
  // other.csv is well formed but has no line for the attached tracker, which gives 5.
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
  Process watch({kCli, "write", Profile(), "--watch", "--pin", "5555"});
  // The first tracker is plugged in only after the companion has said that it is waiting, so it
  // arrives while the watch runs and is not found at the start.
  ASSERT_TRUE(watch.ReadUntil([&] { return watch.err.find("ожидание") != std::string::npos; }, 10s))
      << watch.err;
  // Counts the serial number with its colon, as each result line has it after the first word. The
  // whole output is counted anew each time, so the numbers only grow.
  const auto lines = [&](const std::string& serial) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = watch.out.find(serial + ":", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  };
  EmulatedDevice& first = Plug("00345");
  ASSERT_TRUE(watch.ReadUntil([&] { return lines("00345") == 1; }, 20s)) << watch.out << watch.err;
  EmulatedDevice& second = Plug("00777");  // while the first is still attached
  ASSERT_TRUE(watch.ReadUntil([&] { return lines("00777") == 1; }, 20s)) << watch.out << watch.err;
  // Pulled out and plugged in again at once: its removal and return come together.
  testbed->Unplug(first);
  // A new device with the same serial number and a memory of its own. It has to be written again,
  // so the companion may not go by serial numbers already done, nor miss a removal that is
  // followed at once by an arrival.
  EmulatedDevice& again = Plug("00345");
  ASSERT_TRUE(watch.ReadUntil([&] { return lines("00345") == 2; }, 20s)) << watch.out << watch.err;
  // No tracker is under way, so the signal is simply the end of the watch and the status is 0,
  // unlike the 8 of a batch that is stopped with trackers left.
  kill(watch.Pid(), SIGHUP);
  EXPECT_EQ(watch.WaitFor(30s), 0) << watch.out << watch.err;
  EXPECT_EQ(std::count(watch.out.begin(), watch.out.end(), '\n'), 3) << watch.out;
  EXPECT_NE(watch.err.find("итого: проверено 3, с ошибкой 0"), std::string::npos) << watch.err;
  EXPECT_EQ(first.Memory().pin, "5555");
  EXPECT_EQ(again.Memory().pin, "5555");
  EXPECT_EQ(second.Memory().pin, "5555");
  EXPECT_EQ(second.Memory().address, "198.51.100.7");
}

}  // namespace

namespace {

TEST_F(Companion, APhoneNumberOrSerialUsedTwiceIsRefusedBeforeAnyTrackerIsTouched) {
  EmulatedDevice& first = Plug("00345");
  EmulatedDevice& second = Plug("00777");
  // The register already gives +79000000999 to tracker 00999, in its second row.
  {
    // The register goes out of scope before the companion opens the same files. 00001 is stored
    // first and becomes row 1, 00999 row 2, and the messages expected below name these rows.
    reg::Register earlier(dir / "fleet");
    earlier.Open();
    for (const auto& [serial, phone] :
         {std::pair{"00001", "+79000000001"}, std::pair{"00999", "+79000000999"}}) {
      reg::TrackerRow row;
      row["SERNUM"] = serial;
      row["TELNUM"] = phone;
      earlier.Store(row);
    }
  }
  struct Case {
    const char* name;
    std::string sims;
    std::vector<std::string> options;
    int exit;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"a number the SIM list gives twice",
       "345;1111;+79000000345\n777;2222;+79000000345\n",
       {},
       5,
       {"номер телефона +79000000345 указан для трекеров 00345 (строка 1) и 00777 (строка 2)"}},
      {"a serial number the SIM list gives twice, even when numbers may be shared",
       "345;1111;+79000000345\n777;2222;+79000000777\n345;3333;+79000000346\n345;4444;\n",
       {"--allow-duplicate-phone"},
       5,
       {"серийный номер 00345 указан 3 раз: строки 1, 3, 4\n"}},
      {"a number the register holds for another tracker",
       "345;1111;+79000000999\n777;2222;+79000000777\n",
       {},
       5,
       {"номер телефона +79000000999 трекера 00345 в реестре уже у трекера 00999 (строка 2)"}},
      {"every conflict of the batch, listed by --check",
       "345;1111;+79000000999\n777;2222;+79000000001\n",
       {"--check"},
       5,
       {"трекера 00345 в реестре уже у трекера 00999 (строка 2)",
        "трекера 00777 в реестре уже у трекера 00001 (строка 1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "sims.csv", c.sims);
    first.ClearLog();
    second.ClearLog();
    std::vector<std::string> args = {"write",          Profile(),    "--sims",
                                     dir / "sims.csv", "--register", dir / "fleet"};
    // --check touches no tracker, so it is told none to choose.
    if (std::find(c.options.begin(), c.options.end(), "--check") == c.options.end()) {
      args.push_back("--all");
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result result = Run(args);
    EXPECT_EQ(result.exit, c.exit) << result.out << result.err;
    for (const std::string& said : c.said) {
      EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
    }
    EXPECT_TRUE(first.Commands().empty() && second.Commands().empty()) << "nothing sent";
  }
  // Checked once after all the cases: had any of them stored 00345, its row would still be there.
  EXPECT_EQ(RunReader(kDumpScript, dir / "fleet.dbf").find("00345"), std::string::npos);

  // Let through on request: written, and said in the tracker's line and the log.
  WriteFile(dir / "sims.csv", "345;1111;+79000000999\n");
  const Result shared =
      Run({"write", Profile(), "--serial", "345", "--sims", dir / "sims.csv", "--register",
           dir / "fleet", "--allow-duplicate-phone", "--log", dir / "day.csv"});
  EXPECT_EQ(shared.exit, 0) << shared.out << shared.err;
  EXPECT_EQ(first.Memory().telNum, "+79000000999");
  EXPECT_NE(shared.out.find("записан, хотя номер телефона +79000000999 трекера 00345 в реестре "
                            "уже у трекера 00999 (строка 2)"),
            std::string::npos)
      << shared.out;
  EXPECT_NE(ReadFile(dir / "day.csv").find("уже у трекера 00999"), std::string::npos);
  EXPECT_NE(RunReader(kDumpScript, dir / "fleet.dbf").find("L|00345|"), std::string::npos);

  // Without a SIM list the attached trackers are checked before the first one.
  first.ClearLog();
  // One --telnum goes to both attached trackers, and row 1 of the register already gives it to
  // 00001. The conflict of 00777 must be known while the log of 00345 is still empty, so the check
  // goes over all the trackers before the first write.
  const Result telnum = Run({"write", Profile(), "--all", "--pin", "1234", "--telnum",
                             "+79000000001", "--register", dir / "fleet"});
  EXPECT_EQ(telnum.exit, 5) << telnum.out << telnum.err;
  EXPECT_NE(telnum.err.find("трекера 00777 в реестре уже у трекера 00001 (строка 1)"),
            std::string::npos)
      << telnum.err;
  EXPECT_TRUE(first.Commands().empty() && second.Commands().empty());
}

}  // namespace

namespace {

TEST_F(Companion, FindPrintsTheRowsThatHoldATextWithTheirSecretsMasked) {
  {
    reg::Register fleet(dir / "fleet");
    fleet.Open();
    for (const auto& [serial, phone, apn] :
         {std::tuple{"00345", "+79000000345", "internet.mts.ru"},
          std::tuple{"00777", "+79000000777", "\xC8\xCD\xD2\xC5\xD0\xCD\xC5\xD2"}}) {  // ИНТЕРНЕТ
      reg::TrackerRow row;
      row["SERNUM"] = serial;
      row["PIN"] = "1234";
      row["TELNUM"] = phone;
      row["APN"] = apn;
      fleet.Store(row);
    }
  }
  // 0777 occurs in the serial number and in the phone number of the same row, which is still
  // printed once.
  const Result phone = Run({"find", "0777", "--register", dir / "fleet"});
  EXPECT_EQ(phone.exit, 0) << phone.err;
  EXPECT_EQ(std::count(phone.out.begin(), phone.out.end(), '\n'), 1) << phone.out;
  EXPECT_EQ(phone.out.rfind("строка 2: SERNUM=00777 PIN=*** ", 0), 0) << phone.out;
  EXPECT_NE(phone.out.find("APN=ИНТЕРНЕТ"), std::string::npos) << phone.out;

  // The row holds the name in capitals and in Windows-1251, while the text looked for is small
  // letters in UTF-8. To match, both have to be brought to one encoding and one case.
  const Result letters = Run({"find", "интер", "--register", dir / "fleet", "--json"});
  EXPECT_EQ(letters.exit, 0) << letters.err;
  EXPECT_NE(letters.out.find("{\"row\":2,\"fields\":{\"SERNUM\":\"00777\",\"PIN\":\"***\""),
            std::string::npos)
      << letters.out;
  EXPECT_EQ(letters.out.find("1234"), std::string::npos) << "no PIN in the clear";

  const Result none = Run({"find", "zzz", "--register", dir / "fleet"});
  // Three ways of finding nothing, kept apart for scripts: 3 when no row holds the text, 6 when
  // there is no such register, 2 when no register was named.
  EXPECT_EQ(none.exit, 3);
  EXPECT_TRUE(none.out.empty());
  EXPECT_EQ(Run({"find", "0777", "--register", dir / "nowhere"}).exit, 6);
  EXPECT_EQ(Run({"find", "0777"}).exit, 2);

  // What another workstation wrote reaches the terminal with its control
  // characters made visible: no escape sequence, no line of its own.
  {
    reg::Register fleet(dir / "fleet");
    fleet.Open();
    reg::TrackerRow row;
    row["SERNUM"] = "00888";
    // An escape sequence that would set a terminal's title, then a newline that would start a line
    // of its own. The newline has to come out as a backslash and an n, the other two as \x1b and
    // \x07.
    row["APN"] = "a\x1b]0;title\x07\nb";
    fleet.Store(row);
  }
  const Result escaped = Run({"find", "00888", "--register", dir / "fleet"});
  EXPECT_EQ(escaped.exit, 0) << escaped.err;
  EXPECT_EQ(escaped.out.find('\x1b'), std::string::npos) << escaped.out;
  EXPECT_NE(escaped.out.find("APN=a\\x1b]0;title\\x07\\nb"), std::string::npos) << escaped.out;
  EXPECT_EQ(std::count(escaped.out.begin(), escaped.out.end(), '\n'), 1) << escaped.out;
  // \v is byte 0B. Written as \x0b it would swallow the digits after it, as a hexadecimal escape
  // takes in every digit that follows. The message must show it as \x0b inside the serial number
  // it quotes.
  WriteFile(dir / "sims.csv", "serial;pin;phone\n1\v01;1111;+7900\n");
  const Result echoed = Run({"write", Profile(), "--all", "--sims", dir / "sims.csv"});
  EXPECT_EQ(echoed.exit, 2);
  EXPECT_NE(echoed.err.find("«1\\x0b01»"), std::string::npos) << echoed.err;

  // Finding only reads: a missing short table is not made, and the folder
  // is as it was.
  std::filesystem::remove(dir / "fleet-srv.DBF");
  const auto before = FolderContents(dir.Folder());
  EXPECT_EQ(Run({"find", "0777", "--register", dir / "fleet"}).exit, 0);
  EXPECT_EQ(FolderContents(dir.Folder()), before);
}

}  // namespace

namespace {

TEST_F(Companion, TheLogSaysWhoWroteATrackerAndWhatTheRegisterHeldBefore) {
  EmulatedDevice& tracker = Plug("00345");
  const std::string log = dir / "day.csv", fleet = dir / "fleet";
  ASSERT_EQ(Run({"write", Profile(), "--pin", "4321", "--register", fleet, "--log", log}).exit, 0);
  const std::string moved = ReadFile(Profile());
  // The text is cut before "IP=" and again before the line of Port, so only the address changes
  // and every other key stays as the first run had it.
  WriteFile(dir / "moved.ini", moved.substr(0, moved.find("IP=")) + "IP=198.51.100.99" +
                                   moved.substr(moved.find("\nPort=")));
  const Result second = Run({"write", dir / "moved.ini", "--pin", "4321", "--register", fleet,
                             "--log", log, "--operator", "Иванов, смена 2"});
  ASSERT_EQ(second.exit, 0) << second.out << second.err;
  EXPECT_EQ(tracker.Memory().address, "198.51.100.99");

  // Read as a spreadsheet would: a row of titles, a row a tracker.
  WriteFile(dir / "columns.py",
            "import csv, sys\n"
            "for row in csv.DictReader(open(sys.argv[1], encoding='utf-8')):\n"
            "    print(row['оператор'], row['[SERVER] IP'], row['прежнее [SERVER] IP'],\n"
            "          row['прежнее [DEVICE] PIN'], row['итог'], sep='|')\n");
  Process reader({"/usr/bin/env", "-u", "LD_PRELOAD", "/usr/bin/python3", dir / "columns.py", log});
  ASSERT_EQ(reader.WaitFor(30s), 0) << reader.err << ReadFile(log);
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  // The first line has nothing under the earlier values, as the register held no row for the
  // tracker yet. The second has the address of the first run, and the earlier PIN only as ***.
  // Without --operator the name is that of the user running the companion; the name given has a
  // comma, so its cell must be quoted to stay in one column.
  EXPECT_EQ(reader.out, std::string(user->pw_name) +
                            "|198.51.100.7|||проверено\n"
                            "Иванов, смена 2|198.51.100.99|198.51.100.7|***|проверено\n")
      << ReadFile(log);
  EXPECT_EQ(Run({"write", Profile(), "--operator", "x"}).exit, 2) << "an operator names a log's";

  // A log whose columns stand in another order (a version that ordered its
  // settings otherwise), with a column of its own: each value goes under
  // its title, the foreign column stays empty.
  std::string header = ReadFile(log).substr(0, ReadFile(log).find('\n'));
  std::vector<std::string> titles;
  // <= lets an empty title after a last comma count as well. At the end find gives npos, min turns
  // that into the size, and at then becomes size + 1, which ends the loop. Cutting at every comma
  // is right only while no title has a comma of its own.
  for (std::size_t at = 0; at <= header.size();) {
    const std::size_t comma = std::min(header.find(',', at), header.size());
    titles.push_back(header.substr(at, comma - at));
    at = comma + 1;
  }
  // The reversed order puts nearly every title in another place, so a line written by position
  // would land under the wrong ones. The foreign column goes in among the others, at index 3, and
  // not at the end, where a missing cell might pass unseen.
  std::reverse(titles.begin(), titles.end());
  titles.insert(titles.begin() + 3, "заметки");
  std::string reordered;
  for (const std::string& title : titles) reordered += (reordered.empty() ? "" : ",") + title;
  WriteFile(log, reordered + "\n");
  ASSERT_EQ(
      Run({"write", dir / "moved.ini", "--pin", "4321", "--log", log, "--operator", "Петров"}).exit,
      0);
  Process again({"/usr/bin/env", "-u", "LD_PRELOAD", "/usr/bin/python3", dir / "columns.py", log});
  ASSERT_EQ(again.WaitFor(30s), 0) << again.err << ReadFile(log);
  // No register was given to this run, so the two earlier values are empty. The rest has to stand
  // under its own titles, which DictReader looks up by name.
  EXPECT_EQ(again.out, "Петров|198.51.100.99|||проверено\n") << ReadFile(log);
  const std::string lines = ReadFile(log);
  EXPECT_NE(lines.find(",,"), std::string::npos) << "the foreign column empty: " << lines;

  // A log that lacks a column this version writes: no line shifted into
  // another's place, and said.
  const std::string without = reordered.substr(reordered.find(',') + 1) + "\n";  // no "код"
  WriteFile(log, without);
  const Result lacking = Run({"write", dir / "moved.ini", "--pin", "4321", "--log", log});
  // The tracker is written all the same, and the 9 is for the log alone, which must be left
  // exactly as it was.
  EXPECT_EQ(lacking.exit, 9) << lacking.out << lacking.err;
  EXPECT_NE(lacking.out.find("в его заголовке нет столбцов код"), std::string::npos) << lacking.out;
  EXPECT_EQ(ReadFile(log), without);
}

}  // namespace

namespace {

TEST_F(Companion, AFirstProfileHasEveryKeyAndAsksForTheServersAddress) {
  const Result profile = Run({"profile"});
  ASSERT_EQ(profile.exit, 0) << profile.err;
  // The newlines on both sides make each key match as a whole line: "\nIP=\n" is found only if the
  // address is empty.
  for (const char* key : {"[SERVER]\n", "\nIP=\n", "\nPort=2225\n", "[APN]\n", "\nApnDef=\n",
                          "[NET]\n", "\nOperator=4\n", "[DEVICE]\n", "\nPeriodSendDef=120\n",
                          "\nPIN=\n", "\nTelNum2=\n", "\nWriteMethod=0\n"}) {
    EXPECT_NE(profile.out.find(key), std::string::npos) << key << profile.out;
  }
  WriteFile(dir / "first.ini", profile.out);
  const Result empty = Run({"write", dir / "first.ini", "--check"});
  EXPECT_EQ(empty.exit, 2) << empty.err;
  EXPECT_NE(empty.err.find("[SERVER] IP"), std::string::npos) << empty.err;

  // Filled in, it is a profile like any other; no key is unknown.
  std::string filled = profile.out;
  for (const auto& [key, value] :
       {std::pair{"\nIP=\n", "\nIP=198.51.100.7\n"},
        std::pair{"\nServPassDef=\n", "\nServPassDef=srv\n"},
        std::pair{"\nApnDef=\n", "\nApnDef=internet\n"}, std::pair{"\nPIN=\n", "\nPIN=1234\n"}}) {
    // Each key is looked for with both of its newlines, so only an empty value is filled in and
    // the lines around it stay whole. A key that is missing makes find return npos, and replace
    // then throws and fails the test.
    filled.replace(filled.find(key), std::strlen(key), value);
  }
  WriteFile(dir / "first.ini", filled);
  // --strict turns any unknown key into an error, so passing shows that every key the companion
  // prints is one it also reads.
  const Result check = Run({"write", dir / "first.ini", "--check", "--strict"});
  EXPECT_EQ(check.exit, 0) << check.err;
  EXPECT_NE(check.out.find("IP=198.51.100.7"), std::string::npos) << check.out;
  EXPECT_EQ(Run({"profile", "--json"}).exit, 2);
}

}  // namespace

namespace {

TEST_F(Companion, TheSystemsErrorTextsAreInTheLocalesLanguage) {
  // ./test's set-up makes the locale (scripts/install-deps).
  const locale_t russian = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", nullptr);
  // newlocale returns null when the locale is not installed. The test then ends here with the
  // remedy, and not further down with an English text where a Russian one was expected.
  ASSERT_NE(russian, nullptr) << "no ru_RU.UTF-8 locale: run scripts/install-deps test";
  freelocale(russian);
  const std::string missing = dir / "missing.ini";
  for (const auto& [language, said] :
       {std::pair{"LC_ALL=ru_RU.UTF-8", "Нет такого файла или каталога"},
        std::pair{"LC_ALL=C", "No such file or directory"}}) {
    // The language is set in the environment of the child alone. The file is missing in both
    // rounds, so the status is 2 each time and only the system's words for the error change, while
    // the companion's own part of the message stays Russian.
    Process cli({kCli, "write", missing}, {language});
    EXPECT_EQ(cli.WaitFor(30s), 2);
    EXPECT_NE(cli.err.find("профиль \"" + missing + "\": " + said), std::string::npos) << cli.err;
  }
}

}  // namespace
