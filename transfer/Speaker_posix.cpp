#include <alsa/asoundlib.h>
#include <dlfcn.h>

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

// ALSA, loaded at the first tone rather than with the program: tones are
// rare, and a system without ALSA then plays them silently.
struct Alsa {
  decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler;
  decltype(&::snd_pcm_open) snd_pcm_open;
  decltype(&::snd_pcm_nonblock) snd_pcm_nonblock;
  decltype(&::snd_pcm_set_params) snd_pcm_set_params;
  decltype(&::snd_pcm_writei) snd_pcm_writei;
  decltype(&::snd_pcm_recover) snd_pcm_recover;
  decltype(&::snd_pcm_drain) snd_pcm_drain;
  decltype(&::snd_pcm_prepare) snd_pcm_prepare;
  decltype(&::snd_pcm_close) snd_pcm_close;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// The library's functions, or none when it is missing or lacks one.
const Alsa* LoadAlsa() {
  static const Alsa* const loaded = []() -> const Alsa* {
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // kept loaded for good
    static Alsa alsa;
    const bool complete =
        library != nullptr &&
        Find(library, "snd_lib_error_set_handler", alsa.snd_lib_error_set_handler) &&
        Find(library, "snd_pcm_open", alsa.snd_pcm_open) &&
        Find(library, "snd_pcm_nonblock", alsa.snd_pcm_nonblock) &&
        Find(library, "snd_pcm_set_params", alsa.snd_pcm_set_params) &&
        Find(library, "snd_pcm_writei", alsa.snd_pcm_writei) &&
        Find(library, "snd_pcm_recover", alsa.snd_pcm_recover) &&
        Find(library, "snd_pcm_drain", alsa.snd_pcm_drain) &&
        Find(library, "snd_pcm_prepare", alsa.snd_pcm_prepare) &&
        Find(library, "snd_pcm_close", alsa.snd_pcm_close);
    return complete ? &alsa : nullptr;
  }();
  return loaded;
}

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
  if (pcm_ != nullptr) LoadAlsa()->snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
}

bool AlsaSpeaker::Open() {
  if (searched_) return pcm_ != nullptr;
  searched_ = true;
  if (!SoundOutputMayExist()) return false;
  const Alsa* alsa = LoadAlsa();
  if (alsa == nullptr) return false;
  alsa->snd_lib_error_set_handler(Quiet);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: without a sound device it fails at once instead of hanging.
  if (alsa->snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return false;
  alsa->snd_pcm_nonblock(pcm, 0);
  if (alsa->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate,
                               1, 50000) < 0) {
    alsa->snd_pcm_close(pcm);
    return false;
  }
  pcm_ = pcm;
  return true;
}

void AlsaSpeaker::Tone(int hertz, int milliseconds) {
  if (!Open()) return;
  const Alsa& alsa = *LoadAlsa();
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  const std::size_t frames = kRate * static_cast<unsigned>(milliseconds) / 1000;
  std::vector<short> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<short>(
        12000 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
  }
  std::size_t written = 0;
  while (written < frames) {
    const snd_pcm_sframes_t n =
        alsa.snd_pcm_writei(pcm, samples.data() + written, frames - written);
    if (n < 0) {
      if (alsa.snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
      continue;
    }
    written += static_cast<std::size_t>(n);
  }
  // Played to the end, then ready for the next tone.
  alsa.snd_pcm_drain(pcm);
  alsa.snd_pcm_prepare(pcm);
}

std::unique_ptr<Speaker> SystemSpeaker() {
  return std::make_unique<AlsaSpeaker>();
}

}  // namespace transfer
