// Feeds arbitrary replies and parameters to the protocol: decoders must stay
// within the bytes received and within each field's maximum and give no
// setting holding a control character, and a built
// command must end at its own "$".

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ControlCharacter.h"
#include "Protocol.h"
#include "Settings.h"

using namespace device::protocol;

static void Check(bool condition) {
  if (!condition) std::abort();
}

// No control character in a decoded setting.
static bool Clean(std::string_view text) {
  return !HasControlCharacter(text);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);

  (void)DecodeVersion(reply);
  (void)StartsWithMarker(reply, "EMPTY");
  if (const auto server = DecodeIpPort(reply)) {
    Check(server->address.size() <= kMaxServerAddress && server->port.size() <= kMaxServerPort);
    Check(Clean(server->address) && Clean(server->port));
  }
  if (const auto access = DecodeApn(reply)) {
    Check(access->apn.size() <= kMaxApn && access->user.size() <= kMaxApnUser &&
          access->password.size() <= kMaxApnPassword);
    Check(Clean(access->apn) && Clean(access->user) && Clean(access->password));
  }
  if (const auto text = DecodeText(reply, 19)) Check(Clean(*text));
  (void)DecodeUint16(reply);
  (void)DecodeInt32(reply);
  (void)DecodeFirstByte(reply);
  (void)DecodeNdistByTime(reply);
  Check(TextOf(reply, 19).size() <= 19);

  const std::string_view half = reply.substr(0, size / 2), rest = reply.substr(size / 2);
  for (const tracker::WriteStep& step : tracker::kWriteSteps) {
    const Encoded encoded = Fill(step.command, {half, rest, half}, 0xFF);
    if (encoded.ok()) Check(encoded.command.find('$') == encoded.command.size() - 1);
  }
  return 0;
}
