#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "Speaker.h"

namespace transfer {
namespace {

constexpr unsigned kRate = 44100;

void Quiet(const char*, int, const char*, int, const char*, ...) {}

// Whether ALSA may find an output, told without asking ALSA (whose search
// opens every possible card's device): a sound card, or a configuration of
// the user's or the system's that may send sound elsewhere (a sound server).
bool SoundOutputMayExist() {
  namespace fs = std::filesystem;
  std::error_code error;
  if (std::getenv("ALSA_CONFIG_PATH") != nullptr) return true;
  for (int card = 0; card < 32; ++card) {
    if (fs::exists("/dev/snd/controlC" + std::to_string(card), error)) return true;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && fs::exists(std::string(home) + "/.asoundrc", error)) return true;
  if (fs::exists("/etc/asound.conf", error)) return true;
  for (const auto& entry : fs::directory_iterator("/etc/alsa/conf.d", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find("pulse") != std::string::npos || name.find("pipewire") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

AlsaSpeaker::~AlsaSpeaker() {
  if (pcm_ != nullptr) snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
}

bool AlsaSpeaker::Open() {
  if (searched_) return pcm_ != nullptr;
  searched_ = true;
  if (!SoundOutputMayExist()) return false;
  snd_lib_error_set_handler(Quiet);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: without a sound device it fails at once instead of hanging.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_nonblock(pcm, 0);
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         50000) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  pcm_ = pcm;
  return true;
}

void AlsaSpeaker::Tone(int hertz, int milliseconds) {
  if (!Open()) return;
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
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
  // Played to the end, then ready for the next tone.
  snd_pcm_drain(pcm);
  snd_pcm_prepare(pcm);
}

}  // namespace transfer
