// Tones through ALSA: the samples that reach the sound device. The test
// points ALSA at a configuration of its own before the first use.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Speaker.h"
#include "TempDir.h"

namespace {

TEST(Speaker, ATonePlaysItsFrequencyForItsDuration) {
  TempDir dir;
  WriteFile(dir / "asound.conf", "pcm.!default { type file slave.pcm { type null } file \"" +
                                     (dir / "tone.wav") + "\" format \"wav\" }\n");
  setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
  transfer::AlsaSpeaker().Tone(500, 50);

  const std::string wav = ReadFile(dir / "tone.wav");
  ASSERT_EQ(wav.size(), 44u + 2205u * 2u) << "50 ms of 16-bit mono at 44,100 Hz";
  int crossings = 0;
  std::int16_t previous = 0;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    std::int16_t sample;
    std::memcpy(&sample, wav.data() + i, 2);
    if ((previous < 0) != (sample < 0)) ++crossings;
    previous = sample;
  }
  EXPECT_NEAR(crossings, 50, 2) << "500 Hz crosses zero 50 times in 50 ms";
}

}  // namespace
