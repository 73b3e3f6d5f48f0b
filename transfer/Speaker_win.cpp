#include <windows.h>

#include "Speaker.h"

namespace transfer {
namespace {

// The system's own tone call: it returns when the tone has ended, and is
// silent where the machine has no speaker or sound device.
class SystemTone : public Speaker {
 public:
  void Tone(int hertz, int milliseconds) override {
    Beep(static_cast<DWORD>(hertz), static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

std::unique_ptr<Speaker> SystemSpeaker() {
  return std::make_unique<SystemTone>();
}

}  // namespace transfer
