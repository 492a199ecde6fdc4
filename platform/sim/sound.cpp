#include "platform/sound.hpp"

#include <cstring>
#include <sodium.h>
#include <string>

#include "machine.hpp"

namespace platform {
namespace {

// PlaySoundW refuses a memory image that is not a RIFF WAVE file.
bool looks_like_wav(const uint8_t* wav, size_t size) {
  return wav && size >= 12 && std::memcmp(wav, "RIFF", 4) == 0 &&
         std::memcmp(wav + 8, "WAVE", 4) == 0;
}

std::string sha256_hex(const uint8_t* data, size_t size) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, data, size);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

} // namespace

// sounds.log gets one line per call: "play <bytes> <sha256>" for a sound that
// was accepted, "refused <bytes>" for one that was not, "stop" for a stop.
bool play_wav_async(const uint8_t* wav, size_t size) {
  if (sim::forced_fault("sound_play") != 0 || !looks_like_wav(wav, size)) {
    sim::append_log("sounds.log", "refused " + std::to_string(size));
    return false;
  }
  sim::append_log("sounds.log", "play " + std::to_string(size) + " " + sha256_hex(wav, size));
  return true;
}

void stop_sound() { sim::append_log("sounds.log", "stop"); }

} // namespace platform
