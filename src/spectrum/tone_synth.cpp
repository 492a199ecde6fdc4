#include "spectrum/tone_synth.hpp"

#include <algorithm>
#include <cmath>

namespace spectrum {
namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_tag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

} // namespace

std::vector<uint8_t> synthesize_tones(const std::vector<ToneNote>& notes, size_t count,
                                      float level) {
  count = std::min(count, notes.size());
  std::vector<int16_t> samples;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0)
      samples.insert(samples.end(), TONE_GAP_SAMPLES, int16_t{0});
    // 44 samples per millisecond, not 44.1: the note is 0.2 % short, as the
    // interface's melodies were tuned with.
    const uint32_t n = notes[i].ms * 44u;
    const float w = notes[i].hz * 6.2831855f;
    for (uint32_t l = 0; l < n; ++l) {
      const uint32_t r = n - l;
      const float env = std::min(static_cast<float>(std::min(l, r)) / 352.0f, 1.0f);
      const float s = sinf((static_cast<float>(l) * w) / 44100.0f);
      float v = ((s * env) * level) * 32767.0f;
      v = std::max(v, -32768.0f);
      v = std::min(v, 32767.0f);
      if (std::isnan(v)) // an infinite frequency: silence rather than an undefined cast
        v = 0.0f;
      samples.push_back(static_cast<int16_t>(v));
    }
  }

  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> wav;
  wav.reserve(WAV_HEADER_BYTES + data_bytes);
  put_tag(wav, "RIFF");
  put_u32(wav, data_bytes + 36);
  put_tag(wav, "WAVE");
  put_tag(wav, "fmt ");
  put_u32(wav, 16);
  put_u16(wav, 1); // PCM
  put_u16(wav, 1); // mono
  put_u32(wav, WAV_SAMPLE_RATE);
  put_u32(wav, WAV_SAMPLE_RATE * 2);
  put_u16(wav, 2);
  put_u16(wav, 16);
  put_tag(wav, "data");
  put_u32(wav, data_bytes);
  for (int16_t s : samples)
    put_u16(wav, static_cast<uint16_t>(s));
  return wav;
}

} // namespace spectrum
