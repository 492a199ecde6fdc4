#include "spectrum/spectrum_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace spectrum {
namespace {

// Float to unsigned 64-bit with saturation: negatives and NaN give 0, values
// beyond the range the largest one.
uint64_t saturate_u64(float x) {
  if (!(x > 0.0f))
    return 0;
  if (x >= 18446744073709551616.0f)
    return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

uint64_t edge_bin(float x) {
  const uint64_t n = saturate_u64(x);
  if (n == 0)
    return 1;
  return std::min<uint64_t>(n, 1023);
}

} // namespace

SpectrumWindow spectrum_window() {
  SpectrumWindow w{};
  for (size_t i = 0; i < SPECTRUM_FFT_SIZE; ++i) {
    // Periodic Hann: the period is the full length, so w[2048 - k] mirrors w[k].
    const float a = (static_cast<float>(i) * 6.2831855f) * 0.00048828125f;
    w[i] = 0.5f - cosf(a) * 0.5f;
  }
  return w;
}

BandEdges spectrum_band_edges(float rate) {
  BandEdges e{};
  for (size_t i = 0; i < SPECTRUM_BANDS; ++i) {
    const float x = powf(400.0f, static_cast<float>(i) * 0.015625f) * 40.0f / rate * 2048.0f;
    e[i] = edge_bin(x);
  }
  // Straight from 16 kHz: powf(400, 1) could land one ulp off 400.
  e[SPECTRUM_BANDS] = edge_bin(16000.0f / rate * 2048.0f);
  return e;
}

void prepare_fft_input(const std::vector<float>& samples, const SpectrumWindow& window,
                       FftInput& buffer) {
  const size_t m = std::min(samples.size(), SPECTRUM_FFT_SIZE);
  const float* newest = samples.data() + (samples.size() - m);
  for (size_t k = 0; k < m; ++k)
    buffer[k] = newest[k] * window[k];
  for (size_t k = m; k < SPECTRUM_FFT_SIZE; ++k)
    buffer[k] = 0.0f;
}

BandLevels spectrum_levels(std::span<const FftBin> bins, const BandEdges& edges) {
  BandLevels levels{};
  for (size_t j = 0; j < SPECTRUM_BANDS; ++j) {
    const uint64_t lo = edges[j];
    const uint64_t hi = std::min<uint64_t>(std::max(edges[j + 1], lo + 1), bins.size());
    // The loudest bin by its squared magnitude, then one hypotf for it: the
    // peak hypotf gives over the band, but where two bins are within rounding
    // of each other. A square that is no finite float (an infinite or NaN
    // part, or one past the range) goes through hypotf itself.
    float loudest = 0.0f;
    uint64_t at = hi;
    float peak = 0.0f;
    for (uint64_t k = lo; k < hi; ++k) {
      const float m = bins[k].r * bins[k].r + bins[k].i * bins[k].i;
      if (m > loudest) {
        if (m <= std::numeric_limits<float>::max()) {
          loudest = m;
          at = k;
          continue;
        }
      } else if (!std::isnan(m)) {
        continue;
      }
      if (const float h = hypotf(bins[k].r, bins[k].i); h > peak)
        peak = h; // a NaN magnitude never wins
    }
    if (at < hi)
      peak = std::max(peak, hypotf(bins[at].r, bins[at].i));
    float a = peak * 2.0f * 0.00048828125f;
    if (!(a > 1e-9f))
      a = 1e-9f;
    const float db = log10f(a) * 20.0f;
    float t = (static_cast<float>(j) * 0.015625f * 9.0f + db + 72.0f) / 60.0f;
    if (!(t > 0.0f))
      t = 0.0f;
    else if (t > 1.0f)
      t = 1.0f;
    float v = t * 255.0f;
    v = std::min(std::max(v, 0.0f), 255.0f);
    levels[j] = static_cast<uint8_t>(v);
  }
  return levels;
}

} // namespace spectrum
