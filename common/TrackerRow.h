#pragma once
// One configured tracker as the register records it: what the write hands
// over and what the register stores, one shape for both. Texts are
// Windows-1251 bytes.

#include <cstdint>
#include <string>

struct TrackerRow {
  std::string serNum, pin, password;
  std::int64_t period = 0, periodSend = 0;
  std::string apn, apnUser, apnPassword, ip, port;
  std::int64_t maxPacket = 0;
  std::string telNum, ussd;
};
