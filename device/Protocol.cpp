#include "Protocol.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "ControlCharacter.h"
#include "LittleEndian.h"

namespace device::protocol {
namespace {

// A whole number as formatted input reads one: white space, a sign, digits.
// Bounded by the reply's few bytes, and checked all the same: no reply
// makes it overflow.
std::optional<long long> ScanNumber(std::string_view text, std::size_t& at) {
  while (at < text.size() && std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos) {
    ++at;
  }
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  const std::size_t first = at;
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (value > INT_MAX) return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  if (at == first) return std::nullopt;
  return negative ? -value : value;
}

// Reads "<prefix>MAJOR.MINOR" from the reply's first bytes (up to a zero
// byte); whatever follows ("g") need not match.
std::optional<int> ScanVersion(std::string_view reply, std::string_view prefix) {
  std::string_view text = reply.substr(0, kVersionReply);
  text = text.substr(0, text.find('\0'));
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::size_t at = prefix.size();
  const std::optional<long long> major = ScanNumber(text, at);
  if (!major || at >= text.size() || text[at] != '.') return std::nullopt;
  ++at;
  const std::optional<long long> minor = ScanNumber(text, at);
  if (!minor) return std::nullopt;
  const long long number = *major * 10 + *minor;
  if (number < INT_MIN || number > INT_MAX) return std::nullopt;
  return static_cast<int>(number);
}

// The field between the next pair of double quotes from pos, cut at a zero
// byte and at maxLength; pos moves past the closing quote. A missing quote
// ends the field at the end of the reply.
std::string NextQuotedField(std::string_view reply, std::size_t& pos, std::size_t maxLength) {
  const std::size_t open = reply.find('"', pos);
  if (open == std::string_view::npos) {
    pos = reply.size();
    return {};
  }
  std::size_t close = reply.find('"', open + 1);
  if (close == std::string_view::npos) close = reply.size();
  pos = close < reply.size() ? close + 1 : close;
  return TextOf(reply.substr(open + 1, close - open - 1), maxLength);
}

// A short reply reads as if the missing bytes were zero.
std::uint32_t LittleEndian(std::string_view reply, std::size_t bytes) {
  return ReadLittleEndian(reply, 0, std::min(bytes, reply.size()));
}

// Where the first character that would change the command's shape is; a
// control character (a line break, a NUL) never travels either.
std::size_t Refused(std::string_view parameter, bool quoted) {
  // A comma splits a parameter in the firmware, quoted or not.
  const std::string_view shape = quoted ? "$\"," : "$,";
  for (std::size_t i = 0; i < parameter.size(); ++i) {
    if (IsControlByte(parameter[i]) || shape.find(parameter[i]) != std::string_view::npos) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The refusal of a parameter; a control character is not shown.
Encoded RefusedAt(int parameterIndex, std::string_view parameter, std::size_t at) {
  return Encoded{{}, parameterIndex, IsControlByte(parameter[at]) ? '\0' : parameter[at]};
}

}  // namespace

std::optional<Version> DecodeVersion(std::string_view reply) {
  if (auto number = ScanVersion(reply, "RUVO-")) return Version{Variant::Ruvo, *number};
  if (auto number = ScanVersion(reply, "RURO-")) return Version{Variant::Ruro, *number};
  return std::nullopt;
}

bool StartsWithMarker(std::string_view reply, std::string_view marker) {
  return reply.substr(0, marker.size()) == marker;
}

std::optional<ServerAddress> DecodeIpPort(std::string_view reply) {
  std::size_t pos = 0;
  ServerAddress result;
  result.address = NextQuotedField(reply, pos, kMaxServerAddress);
  result.port = NextQuotedField(reply, pos, kMaxServerPort);
  if (HasControlCharacter(result.address) || HasControlCharacter(result.port)) return std::nullopt;
  return result;
}

std::optional<Access> DecodeApn(std::string_view reply) {
  std::size_t pos = 0;
  Access result;
  result.apn = NextQuotedField(reply, pos, kMaxApn);
  result.user = NextQuotedField(reply, pos, kMaxApnUser);
  result.password = NextQuotedField(reply, pos, kMaxApnPassword);
  if (HasControlCharacter(result.apn) || HasControlCharacter(result.user) ||
      HasControlCharacter(result.password)) {
    return std::nullopt;
  }
  if (result.user == "(null)") result.user.clear();
  if (result.password == "(null)") result.password.clear();
  return result;
}

std::optional<std::string> DecodeText(std::string_view reply, std::size_t maxLength) {
  std::string text = TextOf(reply, maxLength);
  if (HasControlCharacter(text)) return std::nullopt;
  return text;
}

std::uint16_t DecodeUint16(std::string_view reply) {
  return static_cast<std::uint16_t>(LittleEndian(reply, 2));
}

std::int32_t DecodeInt32(std::string_view reply) {
  return static_cast<std::int32_t>(LittleEndian(reply, 4));
}

std::uint8_t DecodeFirstByte(std::string_view reply) {
  return reply.empty() ? 0 : static_cast<std::uint8_t>(reply[0]);
}

std::string TextOf(std::string_view reply, std::size_t maxLength) {
  const std::string_view head = reply.substr(0, maxLength);
  return std::string(head.substr(0, head.find('\0')));
}

bool DecodeNdistByTime(std::string_view reply) {
  return reply == "NDIST=1";
}

Encoded Fill(std::string_view pattern, const std::vector<std::string_view>& texts,
             std::uint8_t flags) {
  Encoded encoded;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      encoded.command += pattern[i];
      continue;
    }
    const char conversion = pattern[++i];
    if (conversion == 'c') {
      encoded.command += static_cast<char>(flags);
      continue;
    }
    const std::string_view text = next < texts.size() ? texts[next] : std::string_view();
    const bool quoted = i >= 2 && pattern[i - 2] == '"';
    if (const std::size_t at = Refused(text, quoted); at != std::string_view::npos) {
      return RefusedAt(static_cast<int>(next), text, at);
    }
    encoded.command += text;
    ++next;
  }
  return encoded;
}

std::uint8_t SmsFlags(bool gprs, bool sms, int triggerIndex) {
  std::uint8_t flags = 0xFF;
  if (gprs) flags &= 0xFB;
  if (sms) flags &= 0xFD;
  flags &= static_cast<std::uint8_t>(~static_cast<unsigned>(triggerIndex) & 0xFF);
  return flags;
}

std::string Padded(std::string text, std::size_t length) {
  if (text.size() < length) text.append(length - text.size(), ' ');
  return text;
}

}  // namespace device::protocol
