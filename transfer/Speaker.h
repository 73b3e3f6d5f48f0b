#pragma once
// Short tones that tell the installer something without looking.

#include <memory>

namespace transfer {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Returns when the tone has ended.
  virtual void Tone(int hertz, int milliseconds) = 0;
};

// This system's speaker: ALSA's default device on Linux, the system's tone
// call on Windows.
std::unique_ptr<Speaker> SystemSpeaker();

// A sine tone on the default sound device; silent and immediate where there
// is none. The device is looked for once, at the first tone, and kept open:
// ALSA's search for a sound card opens every possible control device, which
// is slow and, under a USB emulation, exhausts its table of descriptors.
class AlsaSpeaker : public Speaker {
 public:
  AlsaSpeaker() = default;
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void Tone(int hertz, int milliseconds) override;

 private:
  bool Open();

  void* pcm_ = nullptr;  // snd_pcm_t
  bool searched_ = false;
};

}  // namespace transfer
