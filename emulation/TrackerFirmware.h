#pragma once
// What a tracker does with the commands it receives: a settings memory that
// the read commands report and the write commands change, and switches that
// make it misbehave the way real trackers and cables do.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace emulation {

// A command's name: what comes before its parameters and its "$".
std::string CommandName(const std::string& command);

struct TrackerMemory {
  std::string version = std::string("RUVO-2.1g", 9) + '\0';  // 10 bytes as sent
  std::string address = "203.0.113.5", port = "2225";
  std::string apn = "internet.mts.ru", user = "pqv", apnPassword = "pqv";
  std::uint16_t rate = 30;
  std::int32_t periodSend = 120;
  std::string pin = "1234";
  std::string password = "secret  ";
  std::string telNum = "+79001234567";
  bool byTime = true;
  std::string serNum = "00345";
  std::uint8_t smsFlags[2] = {0xFF, 0xFF};
  std::string smsPhone[2];
  std::uint8_t maxPacket = 0;
  bool apnShortReply = false;  // older firmware answers the APN in 40 bytes
};

enum class FaultKind {
  NoReply,     // says nothing
  ShortReply,  // one byte less than the command's reply
  LateReply,   // the whole reply, after the read time-out
  Refuse,      // six bytes other than "SET_OK"
  Empty,       // the not-set marker (or value) of a read command
  Raw,         // exactly the bytes given
  Unplug,      // the cable is pulled as the command arrives
  Forget,      // a setting acknowledged as usual, and not kept
};

struct Fault {
  FaultKind kind;
  int times = -1;  // how many commands it affects; -1: all
  std::string raw = {};
  std::chrono::milliseconds delay{450};
};

struct Reply {
  std::string bytes;
  std::chrono::milliseconds delay{0};
  bool unplug = false;
};

class TrackerFirmware {
 public:
  TrackerMemory memory;
  // Keyed by command name: the text before the first "," or "$".
  std::map<std::string, Fault> faults;
  // Told each command's name as it arrives, before it is answered: a test
  // acts at a known point of an exchange.
  std::function<void(const std::string&)> onCommand;

  // The answer to one complete command (its final "$" included).
  Reply Answer(const std::string& command);

 private:
  std::string NormalReply(const std::string& name, const std::string& command);
  std::string EmptyReply(const std::string& name);
};

}  // namespace emulation
