#pragma once
// The tracker's command protocol: building commands from their templates and
// decoding replies. Pure functions over Windows-1251 byte strings; the
// commands themselves are listed with the settings they carry (Settings.h).
//
// A command is its name, then ",parameter" for each parameter, then "$".
// Replies have a fixed length per command and no terminator.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device::protocol {

// Longest texts the tracker's quoted reply fields can carry.
inline constexpr std::size_t kMaxServerAddress = 19;
inline constexpr std::size_t kMaxServerPort = 9;
inline constexpr std::size_t kMaxApn = 29;
inline constexpr std::size_t kMaxApnUser = 19;
inline constexpr std::size_t kMaxApnPassword = 19;

// ---- Reading ---------------------------------------------------------------

enum class Variant { Ruvo, Ruro };
struct Version {
  Variant variant;
  int number;  // major * 10 + minor
};
// The version reply's length.
inline constexpr std::size_t kVersionReply = 10;
// nullopt: a version the utility does not know.
std::optional<Version> DecodeVersion(std::string_view reply);

// A reply that starts with a not-set marker ("EMPTY", "EMPT").
bool StartsWithMarker(std::string_view reply, std::string_view marker);

struct ServerAddress {
  std::string address, port;
};
// Assumes the reply is no not-set marker. The text decoders give nothing for
// a setting that holds a control character.
std::optional<ServerAddress> DecodeIpPort(std::string_view reply);

struct Access {
  std::string apn, user, password;
};
// Assumes the reply is no not-set marker. "(null)" user and password read as empty.
std::optional<Access> DecodeApn(std::string_view reply);

std::uint16_t DecodeUint16(std::string_view reply);
std::int32_t DecodeInt32(std::string_view reply);
std::uint8_t DecodeFirstByte(std::string_view reply);
// The text of the reply's first maxLength bytes, up to the first zero byte.
std::string TextOf(std::string_view reply, std::size_t maxLength);
// The same for a setting: nothing when it holds a control character.
std::optional<std::string> DecodeText(std::string_view reply, std::size_t maxLength);
// True for recording by time.
bool DecodeNdistByTime(std::string_view reply);

// ---- Writing ---------------------------------------------------------------

// A built command, or the text (0-based) that cannot travel in it and the
// first character that stops it: a "$" would end the command early, a
// double quote would end a quoted text, and a "," would split a parameter
// (the firmware splits at every comma, quoted or not). A control character
// stops it too, and is given as 0.
struct Encoded {
  std::string command;
  int refusedParameter = -1;
  char refusedCharacter = 0;
  bool ok() const { return refusedParameter < 0; }
};

// Fills a command template: each "%s" takes the next of texts (a quoted one
// where the template quotes it), and "%c" the flags byte.
Encoded Fill(std::string_view pattern, const std::vector<std::string_view>& texts,
             std::uint8_t flags = 0);

// The flags byte of an input: bit 2 cleared sends by GPRS, bit 1 cleared sends
// an SMS, bit 0 cleared triggers on supply; no trigger state chosen (-1) gives 0.
std::uint8_t SmsFlags(bool gprs, bool sms, int triggerIndex);
// A text extended with spaces to length characters.
std::string Padded(std::string text, std::size_t length);

}  // namespace device::protocol
