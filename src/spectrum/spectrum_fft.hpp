#pragma once
// The forward transform of the spectrum's 2048 windowed samples.
//
// The samples are real, so the transform packs them as 1024 complex values
// (even samples the real parts, odd ones the imaginary), runs a complex
// transform of 1024 points in five radix-4 passes over separate arrays of real
// and imaginary parts, four values at a time, and splits the result into the
// 1025 bins of the real input. It gives the bins of a complex 2048-point
// transform of the same samples to within float rounding, at a quarter of the
// time of a general-purpose library's real transform: a tick runs 30 times a
// second beside a game.
//
// Each value is computed by the same single-precision operations in the same
// order wherever it runs (four lanes at once change no rounding), so the bins
// are the same on every machine.
#include <array>
#include <cstddef>
#include <memory>

namespace spectrum {

inline constexpr size_t SPECTRUM_FFT_SIZE = 2048;
// The bins of the transform of real samples: from the constant component to
// half the rate; the rest mirror them.
inline constexpr size_t SPECTRUM_BINS = SPECTRUM_FFT_SIZE / 2 + 1;

struct FftBin {
  float r;
  float i;
};

// The windowed samples, the transform's input.
using FftInput = std::array<float, SPECTRUM_FFT_SIZE>;
using FftBins = std::array<FftBin, SPECTRUM_BINS>;

// The forward, unscaled transform of 2048 real samples, planned once. It
// allocates nothing per call; its working arrays are its own, so one
// transform serves one thread.
class SpectrumFft {
public:
  SpectrumFft();
  ~SpectrumFft();
  SpectrumFft(const SpectrumFft&) = delete;
  SpectrumFft& operator=(const SpectrumFft&) = delete;

  void forward(const FftInput& in, FftBins& out);

private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

} // namespace spectrum
