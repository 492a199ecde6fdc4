#include "spectrum/spectrum_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <kiss_fft.h>

namespace spectrum {
namespace {

std::vector<float> sine(double hz, double amplitude, double rate, size_t n) {
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
  return s;
}

BandLevels analyse(const std::vector<float>& samples, float rate) {
  const SpectrumWindow w = spectrum_window();
  FftInput in{};
  FftBins out{};
  prepare_fft_input(samples, w, in);
  SpectrumFft().forward(in, out);
  return spectrum_levels(out, spectrum_band_edges(rate));
}

// The complex transform of the same windowed samples with no imaginary parts:
// what the real transform stands for.
// The reference is a library's general complex transform, not the program's.
std::vector<FftBin> complex_transform(const FftInput& in) {
  std::vector<kiss_fft_cpx> time(SPECTRUM_FFT_SIZE), freq(SPECTRUM_FFT_SIZE);
  for (size_t k = 0; k < SPECTRUM_FFT_SIZE; ++k)
    time[k] = kiss_fft_cpx{in[k], 0.0f};
  kiss_fft_cfg cfg = kiss_fft_alloc(int(SPECTRUM_FFT_SIZE), 0, nullptr, nullptr);
  kiss_fft(cfg, time.data(), freq.data());
  kiss_fft_free(cfg);
  std::vector<FftBin> bins;
  for (const kiss_fft_cpx& b : freq)
    bins.push_back({b.r, b.i});
  return bins;
}

TEST(SpectrumWindow, IsThePeriodicHannWindow) {
  const SpectrumWindow w = spectrum_window();
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1024], 1.0f);
  EXPECT_FLOAT_EQ(w[512], 0.5f);
  EXPECT_FLOAT_EQ(w[2047], w[1]);
  // Periodic, not symmetric: the denominator is 2048, so w[1] is not w[2047]'s
  // mirror of a 2047-point window.
  EXPECT_EQ(w[1], 0x1.3cp-19f);
  EXPECT_FLOAT_EQ(w[100], 0.0233469903f);
  for (size_t k = 1; k < 1024; ++k)
    ASSERT_NEAR(w[2048 - k], w[k], 1e-6f) << k;
}

TEST(SpectrumBandEdges, GoldenTables) {
  struct Case {
    float rate;
    BandEdges edges;
  };
  const Case cases[] = {
      {8000.0f, {10,   11,   12,   13,   14,   16,   17,   19,   21,   23,   26,   28,   31,
                 34,   37,   41,   45,   50,   55,   60,   66,   73,   80,   88,   96,   106,
                 116,  128,  140,  154,  169,  186,  204,  224,  246,  271,  297,  327,  359,
                 394,  433,  475,  522,  573,  629,  691,  759,  834,  915,  1005, 1023, 1023,
                 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023}},
      {44100.0f,
       {1,   2,   2,   2,   2,   2,   3,   3,   3,   4,   4,   5,   5,   6,   6,   7,   8,
        9,   10,  11,  12,  13,  14,  15,  17,  19,  21,  23,  25,  28,  30,  33,  37,  40,
        44,  49,  54,  59,  65,  71,  78,  86,  94,  104, 114, 125, 137, 151, 166, 182, 200,
        220, 241, 265, 291, 319, 351, 385, 423, 465, 510, 561, 616, 676, 743}},
      {48000.0f,
       {1,   1,   2,   2,   2,   2,   2,   3,   3,   3,   4,   4,   5,   5,   6,   6,   7,
        8,   9,   10,  11,  12,  13,  14,  16,  17,  19,  21,  23,  25,  28,  31,  34,  37,
        41,  45,  49,  54,  59,  65,  72,  79,  87,  95,  104, 115, 126, 139, 152, 167, 184,
        202, 221, 243, 267, 293, 322, 354, 389, 427, 469, 515, 566, 621, 682}},
      {96000.0f, {1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,  3,  3,  3,
                  4,   4,   5,   5,   6,   6,   7,   8,   8,   9,   10,  11,  12,  14, 15, 17, 18,
                  20,  22,  24,  27,  29,  32,  36,  39,  43,  47,  52,  57,  63,  69, 76, 83, 92,
                  101, 110, 121, 133, 146, 161, 177, 194, 213, 234, 257, 283, 310, 341}},
      {192000.0f,
       {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,   1,   2,   2,   2,   2,  3,
        3,  3,  4,  4,  4,  5,  5,  6,  7,  7,  8,  9,  10, 11, 12, 13,  14,  16,  18,  19,  21, 23,
        26, 28, 31, 34, 38, 41, 46, 50, 55, 60, 66, 73, 80, 88, 97, 106, 117, 128, 141, 155, 170}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spectrum_band_edges(c.rate), c.edges) << c.rate;
}

TEST(SpectrumBandEdges, StayInsideTheUsableBinsAndNeverDecrease) {
  for (float rate : {1.0f, 0.0f, 4000.0f, 11025.0f, 22050.0f, 32000.0f, 88200.0f, 176400.0f,
                     384000.0f, 768000.0f, 4294967295.0f}) {
    const BandEdges e = spectrum_band_edges(rate);
    for (size_t i = 0; i < e.size(); ++i) {
      ASSERT_GE(e[i], 1u) << rate << " " << i;
      ASSERT_LE(e[i], 1023u) << rate << " " << i;
      if (i > 0) {
        ASSERT_GE(e[i], e[i - 1]) << rate << " " << i;
      }
    }
  }
}

TEST(PrepareFftInput, WindowsTheNewestSamplesByPosition) {
  const SpectrumWindow w = spectrum_window();
  FftInput buf;
  buf.fill(9.0f); // stale contents must go

  std::vector<float> few(100);
  for (size_t i = 0; i < few.size(); ++i)
    few[i] = float(i + 1);
  prepare_fft_input(few, w, buf);
  for (size_t k = 0; k < 100; ++k)
    ASSERT_EQ(buf[k], float(k + 1) * w[k]) << k;
  for (size_t k = 100; k < SPECTRUM_FFT_SIZE; ++k)
    ASSERT_EQ(buf[k], 0.0f) << k;

  std::vector<float> many(5000);
  for (size_t i = 0; i < many.size(); ++i)
    many[i] = float(i);
  prepare_fft_input(many, w, buf);
  for (size_t k = 0; k < SPECTRUM_FFT_SIZE; ++k)
    ASSERT_EQ(buf[k], float(5000 - 2048 + k) * w[k]) << k;

  prepare_fft_input({}, w, buf);
  for (size_t k = 0; k < SPECTRUM_FFT_SIZE; ++k)
    ASSERT_EQ(buf[k], 0.0f) << k;
}

// Levels from a transformed buffer made by hand: magnitudes placed in bins.
TEST(SpectrumLevels, ScaleAndTilt) {
  const BandEdges e48 = spectrum_band_edges(48000.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, FftBin>> bins; // everything else is zero
    size_t band;
    uint8_t level;
  };
  const size_t b63 = e48[63], b32 = e48[32];
  const Case cases[] = {
      {"silence", {}, 0, 0},
      {"silence, top band", {}, 63, 0},
      // a = 1024 x 2 / 2048 = 1: 0 dB, above the top of every band's scale
      {"0 dB in band 0", {{1, {1024.0f, 0.0f}}}, 0, 255},
      {"0 dB from the imaginary part", {{1, {0.0f, -1024.0f}}}, 0, 255},
      // -72 dB is the bottom of band 0's scale, 8.859375 dB above band 63's
      {"-72 dB in band 63", {{b63, {0.2571936f, 0.0f}}}, 63, 37},
      {"-60 dB in band 32", {{b32, {1.024f, 0.0f}}}, 32, 70},
      {"a NaN magnitude is skipped", {{b32, {nan, 0.0f}}, {b32 + 1, {1.024f, 0.0f}}}, 32, 70},
      {"only NaN reads as silence", {{b32, {nan, nan}}, {b32 + 1, {0.0f, nan}}}, 32, 0},
      {"infinity is full scale", {{b32, {HUGE_VALF, 0.0f}}}, 32, 255},
      {"infinity beside a NaN part is full scale", {{b32, {nan, -HUGE_VALF}}}, 32, 255},
  };
  for (const Case& c : cases) {
    FftBins buf;
    buf.fill(FftBin{0.0f, 0.0f});
    for (const auto& [k, v] : c.bins)
      buf[k] = v;
    EXPECT_EQ(spectrum_levels(buf, e48)[c.band], c.level) << c.what;
  }

  FftBins loud;
  loud.fill(FftBin{1024.0f, 0.0f});
  BandLevels all;
  all.fill(255);
  EXPECT_EQ(spectrum_levels(loud, e48), all);
}

TEST(SpectrumLevels, BandsWithEqualEdgesReadTheirOneBin) {
  // At 48 kHz bands 0 and 1 both start at bin 1 (e[0] = e[1] = 1): band 0 reads bin 1 alone.
  const BandEdges e = spectrum_band_edges(48000.0f);
  ASSERT_EQ(e[0], 1u);
  ASSERT_EQ(e[1], 1u);
  FftBins buf;
  buf.fill(FftBin{0.0f, 0.0f});
  buf[2] = FftBin{1024.0f, 0.0f};
  const BandLevels l = spectrum_levels(buf, e);
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[1], 0); // band 1 is bins 1..1
  EXPECT_EQ(l[2], 255);
  buf[1] = FftBin{1024.0f, 0.0f};
  EXPECT_EQ(spectrum_levels(buf, e)[0], 255);
}

TEST(SpectrumAnalysis, OneKilohertzAtATenthOfFullScale) {
  const BandLevels l = analyse(sine(1000.0, 0.1, 48000.0, 2048), 48000.0f);
  BandLevels expected{};
  expected[33] = 64;
  expected[34] = 213;
  expected[35] = 82;
  EXPECT_EQ(l, expected);
}

TEST(SpectrumAnalysis, FullScaleSineOnABinReadsSixDecibelsDown) {
  // Bin 64 is 1500 Hz at 48 kHz. The periodic Hann window halves the
  // amplitude: |X| = 2048 / 2 x 0.5 = 512, so a = 0.5, about -6 dB.
  const std::vector<float> s = sine(1500.0, 1.0, 48000.0, 2048);
  const SpectrumWindow w = spectrum_window();
  FftInput in{};
  FftBins out{};
  prepare_fft_input(s, w, in);
  SpectrumFft().forward(in, out);
  EXPECT_NEAR(std::hypot(out[64].r, out[64].i), 512.0, 0.01);
  EXPECT_NEAR(std::hypot(out[63].r, out[63].i), 256.0, 0.01);
  EXPECT_NEAR(std::hypot(out[66].r, out[66].i), 0.0, 0.01);

  BandLevels expected{};
  expected[38] = 255; // bins 59..64
  expected[39] = 255; // bins 65..71: the window's neighbour bin at -12 dB
  EXPECT_EQ(spectrum_levels(out, spectrum_band_edges(48000.0f)), expected);
}

// The real transform gives the complex one's bins, and so its bands, to within
// float rounding.
TEST(SpectrumAnalysis, RealTransformGivesTheComplexTransformsBands) {
  std::vector<float> noise(2048);
  uint32_t seed = 12345;
  for (float& x : noise) {
    seed = seed * 1664525u + 1013904223u;
    x = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
  }
  std::vector<float> square(2048);
  for (size_t i = 0; i < square.size(); ++i)
    square[i] = (i / 37) % 2 ? 0.9f : -0.9f;
  std::vector<float> tones = sine(440.0, 0.3, 44100.0, 3000);
  const std::vector<float> high = sine(12000.0, 0.01, 44100.0, 3000);
  for (size_t i = 0; i < tones.size(); ++i)
    tones[i] += high[i];
  struct Case {
    const char* what;
    std::vector<float> samples;
    float rate;
  };
  const Case cases[] = {
      {"1 kHz at a tenth of full scale", sine(1000.0, 0.1, 48000.0, 2048), 48000.0f},
      {"two tones, one quiet and high", tones, 44100.0f},
      {"white noise", noise, 48000.0f},
      {"a square wave", square, 96000.0f},
      {"100 samples", sine(3000.0, 0.5, 48000.0, 100), 48000.0f},
  };
  const SpectrumWindow w = spectrum_window();
  SpectrumFft fft;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FftInput in{};
    FftBins real{};
    prepare_fft_input(c.samples, w, in);
    fft.forward(in, real);
    const std::vector<FftBin> full = complex_transform(in);
    float largest = 0.0f;
    for (const FftBin& b : full)
      largest = std::max(largest, std::hypot(b.r, b.i));
    for (size_t k = 0; k < SPECTRUM_BINS; ++k) {
      ASSERT_NEAR(real[k].r, full[k].r, 1e-5f * largest) << k;
      ASSERT_NEAR(real[k].i, full[k].i, 1e-5f * largest) << k;
    }
    const BandEdges edges = spectrum_band_edges(c.rate);
    const BandLevels from_real = spectrum_levels(real, edges);
    const BandLevels from_complex = spectrum_levels(full, edges);
    int differ = 0;
    for (size_t j = 0; j < SPECTRUM_BANDS; ++j) {
      EXPECT_NEAR(from_real[j], from_complex[j], 1) << "band " << j;
      differ += from_real[j] != from_complex[j];
    }
    EXPECT_LE(differ, 2) << "rounding moves a level across a step now and then, not often";
    EXPECT_NE(from_real, BandLevels{}) << "the signal shows";
  }
}

TEST(SpectrumAnalysis, AllZeroBlockGivesZeros) {
  EXPECT_EQ(analyse(std::vector<float>(2048, 0.0f), 48000.0f), BandLevels{});
  EXPECT_EQ(analyse({}, 44100.0f), BandLevels{});
}

} // namespace
} // namespace spectrum
