#pragma once
// What loopback capture of a simulated device hears: the signal its entry in
// audio.json names, rendered frame by frame at the device's rate.
//   "silence"               zeros
//   "tone:<hz>:<amplitude>" a sine on every channel, amplitude a fraction of full scale
//   "wav:<path>"            a PCM or float WAV file (Windows or host path), looped,
//                           resampled to the device's rate, channels mapped round-robin
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class AudioSignal {
public:
  // An unreadable or unknown signal plays silence and says why in error().
  AudioSignal(const std::string& text, uint32_t rate, uint16_t channels);

  // The next `frames` frames, interleaved, as full-scale floats.
  void render(float* out, size_t frames);
  // Skips frames that the capture lost (a capture thread that fell behind).
  void skip(size_t frames);
  const std::string& error() const { return error_; }

private:
  enum class Kind { Silence, Tone, Wav } kind_ = Kind::Silence;
  uint32_t rate_;
  uint16_t channels_;
  double hz_ = 0, amplitude_ = 0;
  uint64_t position_ = 0;  // frames rendered so far
  std::vector<float> wav_; // interleaved
  uint16_t wav_channels_ = 1;
  uint32_t wav_rate_ = 0;
  size_t wav_frames_ = 0;
  std::string error_;
};

// Decodes a WAV image (PCM 8/16/24/32-bit, IEEE float 32/64-bit) to
// interleaved floats; false with the reason when it is not one.
bool decode_wav(const std::string& bytes, std::vector<float>& samples, uint16_t& channels,
                uint32_t& rate, std::string& error);

} // namespace sim
