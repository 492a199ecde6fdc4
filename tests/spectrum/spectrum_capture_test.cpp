#include "spectrum/spectrum_capture.hpp"
#include "spectrum/spectrum_tick.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace spectrum {
namespace {

std::vector<float> history(SpectrumCapture& c) {
  std::lock_guard lock(c.mutex);
  return c.samples;
}

TEST(SpectrumCapture, ScalesAndAveragesEachFrame) {
  struct Case {
    const char* what;
    uint16_t channels;
    std::vector<float> expected;
    std::function<void(SpectrumCapture&, uint16_t)> feed;
  };
  const std::vector<int32_t> i32 = {1 << 30, INT32_MIN, -(1 << 30)};
  const std::vector<int16_t> i16 = {-32768, 16384, 0, 32767};
  const std::vector<float> f32 = {0.25f, -1.0f, 1.0f, 0.5f, 0.125f};
  const Case cases[] = {
      {"32-bit integers, mono",
       1,
       {0.5f, -1.0f, -0.5f},
       [&](SpectrumCapture& c, uint16_t ch) { spectrum_capture(c, ch, i32.data(), i32.size()); }},
      {"16-bit integers, mono",
       1,
       {-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f},
       [&](SpectrumCapture& c, uint16_t ch) { spectrum_capture(c, ch, i16.data(), i16.size()); }},
      {"16-bit integers, stereo: the mean of left and right",
       2,
       {-0.25f, 32767.0f / 65536.0f},
       [&](SpectrumCapture& c, uint16_t ch) { spectrum_capture(c, ch, i16.data(), i16.size()); }},
      {"floats, stereo: the cut-off last frame is dropped",
       2,
       {-0.375f, 0.75f},
       [&](SpectrumCapture& c, uint16_t ch) { spectrum_capture(c, ch, f32.data(), f32.size()); }},
      {"floats, six channels: no complete frame",
       6,
       {},
       [&](SpectrumCapture& c, uint16_t ch) { spectrum_capture(c, ch, f32.data(), f32.size()); }},
      {"a channel count of 0 counts as 1",
       0,
       {0.25f, -1.0f, 1.0f, 0.5f, 0.125f},
       [&](SpectrumCapture& c, uint16_t ch) { spectrum_capture(c, ch, f32.data(), f32.size()); }},
      {"an empty buffer",
       2,
       {},
       [&](SpectrumCapture& c, uint16_t ch) { spectrum_capture(c, ch, f32.data(), 0); }},
  };
  for (const Case& c : cases) {
    SpectrumCapture capture;
    c.feed(capture, c.channels);
    EXPECT_EQ(history(capture), c.expected) << c.what;
    EXPECT_EQ(capture.pushed, c.expected.size()) << c.what;
  }
}

TEST(SpectrumCapture, FramesDoNotSpanBuffers) {
  // Each buffer starts a new sum: an odd buffer's leftover is not joined to the next.
  SpectrumCapture capture;
  const float a[] = {1.0f, 1.0f, 1.0f};
  const float b[] = {0.0f, 0.0f};
  spectrum_capture(capture, 2, a, 3);
  spectrum_capture(capture, 2, b, 2);
  EXPECT_EQ(history(capture), (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(capture.pushed, 2u);
}

TEST(SpectrumCapture, HistoryIsCutBackPastTheLimit) {
  struct Case {
    size_t held; // samples after the callback
    size_t kept;
  };
  for (const Case c : {Case{4096, 4096}, Case{4097, 2048}, Case{6144, 2048}, Case{9000, 2048}}) {
    SpectrumCapture capture;
    std::vector<float> s(c.held);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = float(i);
    spectrum_capture(capture, 1, s.data(), s.size());
    const std::vector<float> h = history(capture);
    ASSERT_EQ(h.size(), c.kept) << c.held;
    EXPECT_EQ(h.front(), float(c.held - c.kept)) << c.held; // the newest, in order
    EXPECT_EQ(h.back(), float(c.held - 1)) << c.held;
    EXPECT_EQ(capture.pushed, c.held);
  }
}

TEST(SpectrumCapture, OrdinaryBuffersNeverGrowTheHistory) {
  SpectrumCapture capture;
  const float* before = capture.samples.data();
  std::vector<float> buffer(960 * 2, 0.25f); // 20 ms of stereo at 48 kHz
  for (int i = 0; i < 500; ++i)
    spectrum_capture(capture, 2, buffer.data(), buffer.size());
  EXPECT_EQ(capture.samples.capacity(), SPECTRUM_HISTORY_RESERVE);
  EXPECT_EQ(capture.samples.data(), before);
}

std::vector<int> payload_levels(const std::string& payload) {
  return nlohmann::json::parse(payload).get<std::vector<int>>();
}

TEST(SpectrumTick, NoNewSampleGivesZerosWithoutATransform) {
  SpectrumCapture capture;
  std::vector<float> tone(4000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
  spectrum_capture(capture, 1, tone.data(), tone.size());

  SpectrumTick tick(48000);
  std::vector<int> first = payload_levels(tick.run(capture));
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(first[34], 213);
  EXPECT_EQ(capture.pushed, 0u);

  // The history still holds the tone, but nothing new came: zeros.
  const std::string& again = tick.run(capture);
  EXPECT_EQ(payload_levels(again), std::vector<int>(64, 0));
  EXPECT_EQ(again, "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                   "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");

  // One new sample is enough for a full analysis of the newest 2048.
  const float one = 0.0f;
  spectrum_capture(capture, 1, &one, 1);
  EXPECT_GT(payload_levels(tick.run(capture))[34], 200);
}

TEST(SpectrumTick, PayloadIsCompactJson) {
  BandLevels levels{};
  for (size_t j = 0; j < levels.size(); ++j)
    levels[j] = uint8_t(j * 4 + 3);
  levels[63] = 255;
  std::string text;
  write_levels_json(levels, text);
  nlohmann::json expected = nlohmann::json::array();
  for (uint8_t l : levels)
    expected.push_back(l);
  EXPECT_EQ(text, expected.dump());
}

} // namespace
} // namespace spectrum
