#pragma once
// The sample history that the capture stream's data callback fills and the
// spectrum thread reads on every tick.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace spectrum {

// Room reserved up front; after each callback the history is cut back to the
// newest SPECTRUM_HISTORY_KEEP samples once it holds more than
// SPECTRUM_HISTORY_LIMIT, so ordinary buffer sizes never make it grow.
inline constexpr size_t SPECTRUM_HISTORY_RESERVE = 6144;
inline constexpr size_t SPECTRUM_HISTORY_LIMIT = 4096;
inline constexpr size_t SPECTRUM_HISTORY_KEEP = 2048;

struct SpectrumCapture {
  SpectrumCapture() { samples.reserve(SPECTRUM_HISTORY_RESERVE); }

  std::mutex mutex;
  std::vector<float> samples; // mono, full scale -1..1, oldest first
  uint64_t pushed = 0;        // samples appended since the last tick
  // Why the stream failed; empty while it runs. The session reads it on
  // every tick, so that it opens a new stream.
  std::string lost;
};

// One buffer of interleaved samples: each complete frame of `channels` samples
// (at least 1) becomes the mean of its channels; a frame cut off at the end of
// the buffer is dropped. Integers are scaled to full scale -1..1.
void spectrum_capture(SpectrumCapture& capture, uint16_t channels, const float* data, size_t count);
void spectrum_capture(SpectrumCapture& capture, uint16_t channels, const int16_t* data,
                      size_t count);
void spectrum_capture(SpectrumCapture& capture, uint16_t channels, const int32_t* data,
                      size_t count);

} // namespace spectrum
