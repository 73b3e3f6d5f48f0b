#pragma once
// The tracker's command protocol: every command the utility sends and the
// decoding of every reply. Pure functions over Windows-1251 byte strings.
//
// A command is its name, then ",parameter" for each parameter, then "$".
// Replies have a fixed length per command and no terminator.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace device::protocol {

// ---- Reading ---------------------------------------------------------------

inline constexpr std::string_view kReadVersion = "FL_READ_VERSION$";
inline constexpr std::string_view kGetIpPort = "GSM_GET_IP_PORT$";
inline constexpr std::string_view kGetApn = "GSM_GET_APN$";
inline constexpr std::string_view kGetRate = "FL_GET_RATE$";
inline constexpr std::string_view kGetPeriodSend = "GSM_GET_PERIODSEND$";
inline constexpr std::string_view kGetPin = "GSM_GET_PIN$";
inline constexpr std::string_view kGetPassword = "GSM_GET_PASSWORD$";
inline constexpr std::string_view kGetTelNum = "GSM_GET_TELNUM$";
inline constexpr std::string_view kGetNdist = "FL_GET_NDIST$";

inline constexpr std::size_t kVersionReply = 10;
inline constexpr std::size_t kIpPortReply = 30;
inline constexpr std::size_t kApnReply = 80;
inline constexpr std::size_t kApnShortReply = 40;  // older firmware
inline constexpr std::size_t kRateReply = 4;
inline constexpr std::size_t kPeriodSendReply = 4;
inline constexpr std::size_t kPinReply = 4;
inline constexpr std::size_t kPasswordReply = 8;
inline constexpr std::size_t kTelNumReply = 20;
inline constexpr std::size_t kNdistReply = 7;

// Longest texts the tracker's reply fields can carry.
inline constexpr std::size_t kMaxServerAddress = 19;
inline constexpr std::size_t kMaxServerPort = 9;
inline constexpr std::size_t kMaxApn = 29;
inline constexpr std::size_t kMaxApnUser = 19;
inline constexpr std::size_t kMaxApnPassword = 19;
inline constexpr std::size_t kMaxPin = 4;
inline constexpr std::size_t kMaxServerPassword = 8;
inline constexpr std::size_t kMaxTelNum = 19;

enum class Variant { Ruvo, Ruro };
struct Version {
  Variant variant;
  int number;  // major * 10 + minor
};
// nullopt: a version the utility does not know.
std::optional<Version> DecodeVersion(std::string_view reply);

// A reply that starts with the not-set marker.
bool IsEmptyMarker(std::string_view reply);     // "EMPTY"
bool IsEmptyPinMarker(std::string_view reply);  // "EMPT"

struct ServerAddress {
  std::string address, port;
};
// Assumes the reply is no "EMPTY" marker. The text decoders give nothing for
// a setting that holds a control character.
std::optional<ServerAddress> DecodeIpPort(std::string_view reply);

struct Access {
  std::string apn, user, password;
};
// Assumes the reply is no "EMPTY" marker. "(null)" user and password read as empty.
std::optional<Access> DecodeApn(std::string_view reply);

inline constexpr std::uint16_t kRateNotSet = 0xFFFF;
inline constexpr std::int32_t kPeriodSendNotSet = -1;
std::uint16_t DecodeRate(std::string_view reply);
std::int32_t DecodeInt32(std::string_view reply);
std::uint8_t DecodeFirstByte(std::string_view reply);
// The text of the reply's first maxLength bytes, up to the first zero byte.
std::string TextOf(std::string_view reply, std::size_t maxLength);
// The same for a setting: nothing when it holds a control character.
std::optional<std::string> DecodeText(std::string_view reply, std::size_t maxLength);
// True for recording by time.
bool DecodeNdistByTime(std::string_view reply);

// ---- Writing ---------------------------------------------------------------

inline constexpr std::size_t kSetReply = 6;
inline constexpr std::size_t kMaxPacketReply = 1;
inline constexpr std::size_t kSetRateReply = 4;
inline constexpr std::size_t kSetPeriodSendReply = 4;
inline constexpr std::size_t kChangeNdistReply = 7;

inline constexpr std::string_view kSetOk = "SET_OK";
inline constexpr std::string_view kSetMaxPacket = "GSM_SET_MAXPACKET,0$";

// A built command, or the parameter (0-based) that cannot travel in it and
// the first character that stops it: a "$" would end the command early, a
// double quote would end a quoted text, and a "," would split a parameter
// (the firmware splits at every comma, quoted or not). A control character
// stops it too, and is given as 0.
struct Encoded {
  std::string command;
  int refusedParameter = -1;
  char refusedCharacter = 0;
  bool ok() const { return refusedParameter < 0; }
};

Encoded SetIpPort(std::string_view address, std::string_view port);
Encoded SetApn(std::string_view apn, std::string_view user, std::string_view password);
// input: 1 or 2.
Encoded SetSms(int input, std::uint8_t flags, std::string_view phone);
Encoded SetSerNum(std::string_view serial);
Encoded SetPin(std::string_view pin);
Encoded SetTelNum(std::string_view phone);
Encoded SetRate(std::string_view period);
Encoded SetPeriodSend(std::string_view period);
// password as it goes out: already padded to 8.
Encoded SetPassword(std::string_view password);
std::string ChangeNdist(bool byTime);

// The flags byte of an input: bit 2 cleared sends by GPRS, bit 1 cleared sends
// an SMS, bit 0 cleared triggers on supply; no trigger state chosen (-1) gives 0.
std::uint8_t SmsFlags(bool gprs, bool sms, int triggerIndex);
// The server password extended with spaces to 8 characters.
std::string PadPassword(std::string password);

}  // namespace device::protocol
