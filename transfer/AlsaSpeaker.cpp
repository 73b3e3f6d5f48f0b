#include <alsa/asoundlib.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Speaker.h"

namespace transfer {
namespace {

constexpr unsigned kRate = 44100;

void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void AlsaSpeaker::Tone(int hertz, int milliseconds) {
  snd_lib_error_set_handler(Quiet);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: without a sound device it fails at once instead of hanging.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
  snd_pcm_nonblock(pcm, 0);
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         50000) < 0) {
    snd_pcm_close(pcm);
    return;
  }
  const std::size_t frames = kRate * static_cast<unsigned>(milliseconds) / 1000;
  std::vector<short> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<short>(
        12000 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
  }
  std::size_t written = 0;
  while (written < frames) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + written, frames - written);
    if (n < 0) {
      if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
      continue;
    }
    written += static_cast<std::size_t>(n);
  }
  snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
}

}  // namespace transfer
