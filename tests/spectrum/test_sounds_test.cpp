#include "audio_fixture.hpp"
#include "platform/text.hpp"
#include "spectrum/test_sounds.hpp"
#include "spectrum/tone_synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace spectrum {
namespace {

using spectrum_test::sha256_hex;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}
std::vector<int16_t> samples_of(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> s((wav.size() - WAV_HEADER_BYTES) / 2);
  std::memcpy(s.data(), wav.data() + WAV_HEADER_BYTES, s.size() * 2);
  return s;
}

TEST(SynthesizeTones, HeaderIsMono16BitPcmAt44100) {
  const std::vector<uint8_t> wav = synthesize_tones({{440.0f, 100}}, 1, 0.5f);
  ASSERT_EQ(wav.size(), 44u + 4400u * 2);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 8800u + 36);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1u);     // PCM
  EXPECT_EQ(u16_at(wav, 22), 1u);     // mono
  EXPECT_EQ(u32_at(wav, 24), 44100u); // rate
  EXPECT_EQ(u32_at(wav, 28), 88200u); // bytes per second
  EXPECT_EQ(u16_at(wav, 32), 2u);
  EXPECT_EQ(u16_at(wav, 34), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32_at(wav, 40), 8800u);
}

TEST(SynthesizeTones, NotesGapsAndEnvelope) {
  // 44 samples per ms; 792 zeros between notes; a note of 0 ms adds nothing
  // but still takes its gap; only the first `count` notes are used.
  const std::vector<ToneNote> notes = {{1000.0f, 20}, {0.0f, 0}, {2000.0f, 15}, {3000.0f, 5}};
  const std::vector<int16_t> s = samples_of(synthesize_tones(notes, 3, 1.0f));
  ASSERT_EQ(s.size(), 880u + 792u + 0u + 792u + 660u);
  for (size_t i = 880; i < 880 + 792 * 2; ++i)
    ASSERT_EQ(s[i], 0) << i;
  const size_t third = 880 + 792 * 2;
  // Every note starts at zero (envelope 0) and ramps in and out over 352 samples.
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[third], 0);
  int ramp = 0, full = 0, short_note = 0;
  for (size_t i = 0; i < 880; ++i) {
    const int v = std::abs(int(s[i]));
    if (i < 20)
      ramp = std::max(ramp, v);
    if (i >= 352 && i <= 880 - 352)
      full = std::max(full, v);
  }
  for (size_t i = third; i < s.size(); ++i)
    short_note = std::max(short_note, std::abs(int(s[i])));
  EXPECT_LE(ramp, 20 * 32767 / 352 + 1);
  EXPECT_GT(full, 32700); // 880 samples: the ramps leave full level in the middle
  // 660 samples never reach full level: at most 330 / 352 of it.
  EXPECT_LE(short_note, 330 * 32767 / 352 + 1);
  EXPECT_GT(short_note, 300 * 32767 / 352);
  // The last sample has one step of envelope left.
  EXPECT_LE(std::abs(int(s[879])), 32767 / 352 + 1);
}

TEST(SynthesizeTones, LevelBoundsTheSamples) {
  std::vector<ToneNote> melody;
  for (float hz : {100.0f, 440.5f, 1234.0f, 4000.0f})
    melody.push_back({hz, 400});
  for (float level : {TONE_LEVEL, 1.0f}) {
    int peak = 0;
    for (int16_t v : samples_of(synthesize_tones(melody, melody.size(), level)))
      peak = std::max(peak, std::abs(int(v)));
    EXPECT_LE(peak, int(level * 32767.0f)) << level;
    EXPECT_GE(peak, int(level * 32767.0f) - 2) << level;
  }
}

TEST(CueSounds, FourImagesOfTheRightSizeAndContent) {
  const CueWavs& cues = cue_sounds();
  EXPECT_EQ(&cues, &cue_sounds()); // built once
  const char* digests[] = {
      "b386503071b45eefc7b2636d6db580bbbdfb1a03cae97021b3d7ebd327a87451", // on, quiet
      "a5c31afcabd6ecaf74994b2cfcfb698052059875567db3693eacb59b8a12fe07", // off, quiet
      "ea9da86328f6f387d65e08175daaad5b9909977f98d950f31aca4eb05bcb23e0", // on, loud
      "df5a5bb4623d51dac703073bc7b9aa6dcc5b0e5518a06cd81b21ca5c3ea8c5d2", // off, loud
  };
  for (size_t i = 0; i < 4; ++i) {
    // 3080 + 792 + 3960 samples
    ASSERT_EQ(cues[i].size(), 15708u) << i;
    EXPECT_EQ(u32_at(cues[i], 4), 15700u) << i;
    EXPECT_EQ(u32_at(cues[i], 40), 15664u) << i;
    EXPECT_EQ(sha256_hex(cues[i]), digests[i]) << i;
  }
  // The loud cue is the quiet one at 0.3 / 0.12 of its level.
  int quiet = 0, loud = 0;
  for (int16_t v : samples_of(cues[0]))
    quiet = std::max(quiet, std::abs(int(v)));
  for (int16_t v : samples_of(cues[2]))
    loud = std::max(loud, std::abs(int(v)));
  EXPECT_NEAR(loud / double(quiet), 2.5, 0.01);
}

TEST(CueSounds, RequestPicksTheImage) {
  EXPECT_EQ(cue_index(true, false), 0u);
  EXPECT_EQ(cue_index(false, false), 1u);
  EXPECT_EQ(cue_index(true, true), 2u);
  EXPECT_EQ(cue_index(false, true), 3u);
}

TEST(ReadToneNotes, AcceptsListsOfNumberAndWholeMilliseconds) {
  using nlohmann::json;
  struct Case {
    const char* text;
    std::vector<std::pair<float, uint32_t>> notes;
  };
  const Case cases[] = {
      {"[]", {}},
      {"[[440, 100]]", {{440.0f, 100}}},
      {"[[440.5, 120], [50, 10]]", {{440.5f, 120}, {50.0f, 10}}},
      {"[[-3, 0], [0, 4294967295]]", {{-3.0f, 0}, {0.0f, 4294967295u}}},
      {"[[1e39, 100]]", {{HUGE_VALF, 100}}}, // beyond float: infinity, clamped later
      {"[[-1e39, 100]]", {{-HUGE_VALF, 100}}},
      {"[[3.4028235e38, 1]]", {{3.4028235e38f, 1}}},
      {"[[18446744073709551615, 1]]", {{1.8446744e19f, 1}}},
  };
  for (const Case& c : cases) {
    auto notes = read_tone_notes(json::parse(c.text));
    ASSERT_TRUE(notes.ok()) << c.text << ": " << notes.error();
    ASSERT_EQ(notes->size(), c.notes.size()) << c.text;
    for (size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_EQ((*notes)[i].hz, c.notes[i].first) << c.text;
      EXPECT_EQ((*notes)[i].ms, c.notes[i].second) << c.text;
    }
  }
}

TEST(ReadToneNotes, RefusesEveryOtherShape) {
  using nlohmann::json;
  struct Case {
    const char* text;
    const char* says; // part of the description
  };
  const Case cases[] = {
      {"null", "invalid type: null"},
      {"\"440\"", "invalid type: string"},
      {"{\"0\": [440, 100]}", "invalid type: object"},
      {"[440, 100]", "note 0: invalid type: number"},
      {"[[440]]", "note 0: invalid length 1"},
      {"[[440, 100, 1]]", "note 0: invalid length 3"},
      {"[[]]", "note 0: invalid length 0"},
      {"[[440, 100], [\"a\", 100]]", "note 1: invalid type: string"},
      {"[[null, 100]]", "note 0: invalid type: null, expected a number of Hz"},
      {"[[true, 100]]", "note 0: invalid type: boolean"},
      {"[[440, -5]]", "note 0: invalid value: number -5"},
      {"[[440, 1.5]]", "note 0: invalid value: number 1.5"},
      {"[[440, 12.0]]", "note 0: invalid value: number 12.0"},
      {"[[440, 4294967296]]", "note 0: invalid value: number 4294967296"},
      {"[[440, \"100\"]]", "note 0: invalid value: string"},
      {"[[440, false]]", "note 0: invalid value: boolean"},
  };
  for (const Case& c : cases) {
    auto notes = read_tone_notes(json::parse(c.text));
    ASSERT_FALSE(notes.ok()) << c.text;
    EXPECT_NE(notes.error().find(c.says), std::string::npos) << c.text << ": " << notes.error();
  }
}

TEST(ReadToneNotes, DescriptionsQuoteLongValuesBriefly) {
  std::string long_text = "a"; // puts the 38th byte of the quoted text inside an "\u00e9"
  for (int i = 0; i < 100; ++i)
    long_text += "\u00e9"; // two bytes each in UTF-8
  auto notes = read_tone_notes(nlohmann::json::array({long_text}));
  ASSERT_FALSE(notes.ok());
  EXPECT_LT(notes.error().size(), 120u);
  // Cut between characters, never inside one.
  EXPECT_EQ(platform::sanitize_utf8(notes.error()), notes.error());
}

} // namespace
} // namespace spectrum
