#pragma once
// The numeric core of the live spectrum: the newest mono samples of what the
// default output plays become 64 band levels 0..255, lowest band first.
//
// Everything here is single precision, evaluated in the order written, so the
// levels are the same on every machine; the file is built without fast-math
// and without floating-point contraction (see CMakeLists.txt).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "spectrum/spectrum_fft.hpp"

namespace spectrum {

inline constexpr size_t SPECTRUM_BANDS = 64;

using SpectrumWindow = std::array<float, SPECTRUM_FFT_SIZE>;
using BandEdges = std::array<uint64_t, SPECTRUM_BANDS + 1>;
using BandLevels = std::array<uint8_t, SPECTRUM_BANDS>;

// The periodic Hann window of length 2048.
SpectrumWindow spectrum_window();
// Bin indices of the 65 band edges, 40 Hz to 16 kHz spaced logarithmically,
// each in 1..1023 so no band reads the constant component or half the rate.
BandEdges spectrum_band_edges(float rate);
// The newest (at most 2048) samples, oldest first, times the window by
// position; the rest of the buffer is zero.
void prepare_fft_input(const std::vector<float>& samples, const SpectrumWindow& window,
                       FftInput& buffer);
// Levels of the transformed bins (the first 1024 at least; a complex
// transform's whole output will do): per band the peak magnitude in dB on a
// 60 dB scale that tilts upward by 9 dB across the bands.
BandLevels spectrum_levels(std::span<const FftBin> bins, const BandEdges& edges);

} // namespace spectrum
