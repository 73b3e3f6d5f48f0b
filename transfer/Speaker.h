#pragma once
// Short tones that tell the installer something without looking.

namespace transfer {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Returns when the tone has ended.
  virtual void Tone(int hertz, int milliseconds) = 0;
};

// A sine tone on the default sound device; silent and immediate where there
// is none.
class AlsaSpeaker : public Speaker {
 public:
  void Tone(int hertz, int milliseconds) override;
};

}  // namespace transfer
