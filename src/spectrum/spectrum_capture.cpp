#include "spectrum/spectrum_capture.hpp"

#include <algorithm>

namespace spectrum {
namespace {

inline float to_sample(float v) { return v; }
inline float to_sample(int32_t v) { return static_cast<float>(v) * 0x1p-31f; }
inline float to_sample(int16_t v) { return static_cast<float>(v) * 0x1p-15f; }

template <class T>
void capture_frames(SpectrumCapture& capture, uint16_t channels, const T* data, size_t count) {
  const uint32_t c = std::max<uint32_t>(channels, 1);
  const float divisor = static_cast<float>(c);
  std::lock_guard lock(capture.mutex);
  std::vector<float>& samples = capture.samples;
  float sum = 0.0f;
  uint32_t in_frame = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += to_sample(data[i]);
    if (++in_frame == c) {
      samples.push_back(sum / divisor);
      ++capture.pushed;
      sum = 0.0f;
      in_frame = 0;
    }
  }
  if (samples.size() > SPECTRUM_HISTORY_LIMIT) {
    std::copy(samples.end() - SPECTRUM_HISTORY_KEEP, samples.end(), samples.begin());
    samples.resize(SPECTRUM_HISTORY_KEEP);
  }
}

} // namespace

void spectrum_capture(SpectrumCapture& capture, uint16_t channels, const float* data,
                      size_t count) {
  capture_frames(capture, channels, data, count);
}
void spectrum_capture(SpectrumCapture& capture, uint16_t channels, const int16_t* data,
                      size_t count) {
  capture_frames(capture, channels, data, count);
}
void spectrum_capture(SpectrumCapture& capture, uint16_t channels, const int32_t* data,
                      size_t count) {
  capture_frames(capture, channels, data, count);
}

} // namespace spectrum
