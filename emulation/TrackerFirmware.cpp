/*
 * Plays the tracker's side of the command protocol. Answer takes one complete command ending in
 * "$", finds its name, and either builds the normal reply from memory or lets a fault set for that
 * name change the outcome. Set commands write to the same memory that get commands read, so a
 * later reply shows an earlier write. ReplyLength doubles as the list of known commands, and a
 * name absent from it gets an empty reply.
 */
#include "TrackerFirmware.h"

#include <cstdlib>
#include <vector>

#include "LittleEndian.h"

namespace emulation {
namespace {

// Cuts as well as pads: a value longer than the reply loses its end.
std::string Padded(std::string text, std::size_t length) {
  text.resize(length, '\0');
  return text;
}

// The parameters after the name, split at ","; quoted ones lose their quotes.
std::vector<std::string> Parameters(const std::string& command) {
  std::vector<std::string> parameters;
  const std::size_t comma = command.find(',');
  if (comma == std::string::npos) return parameters;
  // For NAME,a$ the size is 7 and the comma is at 4, so 7 - 4 - 2 = 1 character remains. The
  // command must end in its "$", as the last character is dropped unseen.
  std::string rest = command.substr(comma + 1, command.size() - comma - 2);  // drop "$"
  std::size_t start = 0;
  while (true) {
    const std::size_t next = rest.find(',', start);
    std::string parameter = rest.substr(start, next == std::string::npos ? next : next - start);
    // A lone quote is both first and last character, hence the length test.
    if (parameter.size() >= 2 && parameter.front() == '"' && parameter.back() == '"') {
      parameter = parameter.substr(1, parameter.size() - 2);
    }
    parameters.push_back(parameter);
    if (next == std::string::npos) break;
    start = next + 1;
  }
  return parameters;
}

// The reply length the tracker uses for a command; 0 for unknown commands.
std::size_t ReplyLength(const std::string& name, const TrackerMemory& memory) {
  static const std::map<std::string, std::size_t> lengths = {
      {"FL_READ_VERSION", 10},  {"GSM_GET_IP_PORT", 30},   {"GSM_GET_APN", 80},
      {"FL_GET_RATE", 4},       {"GSM_GET_PERIODSEND", 4}, {"GSM_GET_PIN", 4},
      {"GSM_GET_PASSWORD", 8},  {"GSM_GET_TELNUM", 20},    {"FL_GET_NDIST", 7},
      {"GSM_SET_IP_PORT", 6},   {"GSM_SET_APN", 6},        {"GSM_SET_SMS", 6},
      {"GSM_SET_SERNUM", 6},    {"GSM_SET_PIN", 6},        {"GSM_SET_TELNUM", 6},
      {"GSM_SET_MAXPACKET", 1}, {"FL_SET_RATE", 4},        {"GSM_SET_PERIODSEND", 4},
      {"GSM_SET_PASSWORD", 6},  {"FL_CHANGE_NDIST", 7},
  };
  const auto found = lengths.find(name);
  if (found == lengths.end()) return 0;
  if (name == "GSM_GET_APN" && memory.apnShortReply) return 40;
  return found->second;
}

}  // namespace

std::string CommandName(const std::string& command) {
  return command.substr(0, command.find_first_of(",$"));
}

Reply TrackerFirmware::Answer(const std::string& command) {
  const std::string name = CommandName(command);
  if (onCommand) onCommand(name);
  const std::size_t length = ReplyLength(name, memory);
  if (length == 0) return {};

  const auto rule = faults.find(name);
  // A times of 0 means the fault is spent, a positive one counts down with each use, and a
  // negative one never runs out. With 2, two commands are hit and the third is answered normally.
  if (rule == faults.end() || rule->second.times == 0) return {NormalReply(name, command)};
  Fault& fault = rule->second;
  if (fault.times > 0) --fault.times;
  switch (fault.kind) {
    case FaultKind::NoReply:
      return {};
    case FaultKind::ShortReply: {
      std::string reply = NormalReply(name, command);
      reply.pop_back();
      return {reply};
    }
    case FaultKind::LateReply:
      // The delay is only handed on; holding the bytes back is left to the caller.
      return {NormalReply(name, command), fault.delay};
    case FaultKind::Refuse:
      return {"ERROR!"};
    case FaultKind::Empty:
      return {EmptyReply(name)};
    case FaultKind::Raw:
      return {fault.raw};
    case FaultKind::Unplug:
      return {{}, {}, true};
    case FaultKind::Forget: {
      // The command runs in full, so a set command still reports success, and the old memory is
      // then put back.
      const TrackerMemory kept = memory;
      Reply reply{NormalReply(name, command)};
      memory = kept;
      return reply;
    }
  }
  return {};
}

// Numbers read back with all bits set; other replies are the word EMPTY, cut or padded to the
// command's reply length.
std::string TrackerFirmware::EmptyReply(const std::string& name) {
  const std::size_t length = ReplyLength(name, memory);
  if (name == "FL_GET_RATE") return LittleEndianBytes(0xFFFFFFFF, 4);
  if (name == "GSM_GET_PERIODSEND") return LittleEndianBytes(0xFFFFFFFF, 4);
  if (name == "GSM_GET_PIN") return "EMPT";
  return Padded("EMPTY", length);
}

std::string TrackerFirmware::NormalReply(const std::string& name, const std::string& command) {
  TrackerMemory& m = memory;
  const std::size_t length = ReplyLength(name, m);
  const std::vector<std::string> p = Parameters(command);
  // A missing parameter reads as empty, so a set command with too few of them clears the settings
  // left over.
  auto param = [&p](std::size_t i) { return i < p.size() ? p[i] : std::string(); };

  if (name == "FL_READ_VERSION") return Padded(m.version, length);
  // For host and 5000 the text is "host","5000", which is 13 characters, followed by 17 zero
  // bytes.
  if (name == "GSM_GET_IP_PORT") return Padded('"' + m.address + "\",\"" + m.port + '"', length);
  if (name == "GSM_GET_APN") {
    return Padded('"' + m.apn + "\",\"" + m.user + "\",\"" + m.apnPassword + '"', length);
  }
  if (name == "FL_GET_RATE") return LittleEndianBytes(m.rate, 2) + std::string(2, '\0');
  if (name == "GSM_GET_PERIODSEND")
    return LittleEndianBytes(static_cast<std::uint32_t>(m.periodSend), 4);
  if (name == "GSM_GET_PIN") return Padded(m.pin, length);
  if (name == "GSM_GET_PASSWORD") return Padded(m.password, length);
  if (name == "GSM_GET_TELNUM") return Padded(m.telNum, length);
  if (name == "FL_GET_NDIST") return m.byTime ? "NDIST=1" : "NDIST=0";

  if (name == "GSM_SET_IP_PORT") {
    m.address = param(0);
    m.port = param(1);
  } else if (name == "GSM_SET_APN") {
    m.apn = param(0);
    m.user = param(1);
    m.apnPassword = param(2);
  } else if (name == "GSM_SET_SMS") {
    const std::string input = param(0);
    // Taken from the raw command, not from the split parameters, because the flags byte may itself
    // be a comma. If the rest is A12345$, the flags are 65, the code of A, and the phone is 12345
    // without the closing "$".
    const std::string rest = command.substr(command.find(',', command.find(',') + 1) + 1);
    const std::size_t which = input == "2" ? 1 : 0;
    m.smsFlags[which] = static_cast<std::uint8_t>(rest.empty() ? 0 : rest[0]);
    m.smsPhone[which] = rest.size() > 1 ? rest.substr(1, rest.size() - 2) : std::string();
  } else if (name == "GSM_SET_SERNUM") {
    m.serNum = param(0);
  } else if (name == "GSM_SET_PIN") {
    m.pin = param(0);
  } else if (name == "GSM_SET_TELNUM") {
    m.telNum = param(0);
  } else if (name == "GSM_SET_MAXPACKET") {
    // Text that is no number counts as 0, and only the low eight bits are kept: 300 is stored as
    // 44.
    m.maxPacket = static_cast<std::uint8_t>(std::atoi(param(0).c_str()));
    return std::string(1, static_cast<char>(m.maxPacket));
  } else if (name == "FL_SET_RATE") {
    m.rate = static_cast<std::uint16_t>(std::atoi(param(0).c_str()));
    // The reply carries only the low byte of the rate: 300 is stored whole but answered as 44.
    return LittleEndianBytes(m.rate & 0xFF, 4);
  } else if (name == "GSM_SET_PERIODSEND") {
    m.periodSend = std::atoi(param(0).c_str());
    return LittleEndianBytes(static_cast<std::uint32_t>(m.periodSend), 4);
  } else if (name == "GSM_SET_PASSWORD") {
    m.password = param(0);
  } else if (name == "FL_CHANGE_NDIST") {
    m.byTime = param(0) == "1";
    return m.byTime ? "NDIST=1" : "NDIST=0";
  }
  return "SET_OK";
}

}  // namespace emulation
