#pragma once
// Reading the tracker's configuration into the window, and writing the
// window's configuration into the tracker and the register.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "FormView.h"
#include "Speaker.h"
#include "Transport.h"

namespace transfer {

struct ProcedureContext {
  FormView& form;
  device::Transport& link;
  Speaker& speaker;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The thirteen values a configured tracker leaves in the register.
struct RegisterEntry {
  std::string serNum, pin, password;
  std::int64_t period = 0, periodSend = 0;
  std::string apn, user, apnPassword, ip, port;
  std::int64_t maxPacket = 0;
  std::string telNum, ussd;
};
using StoreEntry = std::function<void(const RegisterEntry&)>;

void ReadConfiguration(ProcedureContext& context);
void WriteConfiguration(ProcedureContext& context, const StoreEntry& store);

// Status-line texts are Windows-1251; the messages are written here in UTF-8.
std::string Cp1251(std::string_view utf8);

}  // namespace transfer
