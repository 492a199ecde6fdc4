// play_cue and play_tones reach the system's sound player with the right
// image; the simulated player logs each call with the image's size and digest.
#include "spectrum/test_sounds.hpp"

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "desktop/dispatcher.hpp"

namespace spectrum {
namespace {

using namespace spectrum_test;

std::string play_line(const std::vector<uint8_t>& wav) {
  return "play " + std::to_string(wav.size()) + " " + sha256_hex(wav);
}

class SoundCommandsTest : public testsupport::MachineTest {
protected:
  std::vector<std::string> sounds() { return log_lines("sounds.log"); }
};

TEST_F(SoundCommandsTest, PlayCuePlaysTheRequestedImageWithoutStoppingFirst) {
  struct Case {
    bool on, loud;
    size_t image;
  };
  std::vector<std::string> expected;
  for (const Case c :
       {Case{true, false, 0}, Case{false, false, 1}, Case{true, true, 2}, Case{false, true, 3}}) {
    EXPECT_EQ(play_cue(c.on, c.loud), nullptr);
    expected.push_back(play_line(cue_sounds()[c.image]));
  }
  EXPECT_EQ(sounds(), expected);
}

TEST_F(SoundCommandsTest, PlayTonesKeepsEightClampedNotesAndStopsBeforePlaying) {
  const std::vector<ToneNote> sent = {
      {50.0f, 10},      // 100 Hz for 40 ms
      {9000.0f, 1000},  // 4000 Hz for 400 ms
      {440.0f, 40},     // unchanged
      {440.5f, 120},    // keeps its fraction
      {HUGE_VALF, 100}, // an out-of-range number: 4000 Hz
      {-20.0f, 0},      // 100 Hz for 40 ms
      {1000.0f, 400},   // unchanged
      {3999.0f, 399},   // unchanged
      {1000.0f, 100},   // ninth: ignored
      {2000.0f, 100},   // tenth: ignored
  };
  const std::vector<ToneNote> heard = {{100.0f, 40},   {4000.0f, 400}, {440.0f, 40},
                                       {440.5f, 120},  {4000.0f, 100}, {100.0f, 40},
                                       {1000.0f, 400}, {3999.0f, 399}};
  EXPECT_EQ(play_tones(sent), nullptr);
  const std::vector<uint8_t> image = synthesize_tones(heard, 8, TONE_LEVEL);
  // 40+400+40+120+100+40+400+399 ms at 44 samples a ms, 7 gaps of 792.
  EXPECT_EQ(image.size(), 44u + 2u * (1539u * 44u + 7u * 792u));
  EXPECT_EQ(sounds(), (std::vector<std::string>{"stop", play_line(image)}));
}

TEST_F(SoundCommandsTest, AnEmptyListNeitherStopsNorPlays) {
  EXPECT_EQ(play_cue(true, false), nullptr);
  EXPECT_EQ(play_tones({}), nullptr);
  EXPECT_EQ(sounds(), (std::vector<std::string>{play_line(cue_sounds()[0])}));
}

TEST_F(SoundCommandsTest, CuesAndNotesReplaceEachOther) {
  const std::vector<ToneNote> melody = {{440.0f, 100}, {660.0f, 100}};
  const std::vector<ToneNote> other = {{880.0f, 50}};
  play_cue(false, true);
  play_tones(melody);   // stops the cue, then plays the notes
  play_cue(true, true); // the player ends the notes by itself
  play_tones(other);
  EXPECT_EQ(sounds(), (std::vector<std::string>{
                          play_line(cue_sounds()[3]),
                          "stop",
                          play_line(synthesize_tones(melody, 2, TONE_LEVEL)),
                          play_line(cue_sounds()[2]),
                          "stop",
                          play_line(synthesize_tones(other, 1, TONE_LEVEL)),
                      }));
}

TEST_F(SoundCommandsTest, MalformedNotesPlayNothing) {
  // The dispatcher's order: read the argument, and only a good one reaches the body.
  for (const char* text : {"[[440]]", "[[440, 100, 1]]", "[[440, 12.5]]", "[[440, -5]]", "7"}) {
    auto notes = read_tone_notes(json::parse(text));
    ASSERT_FALSE(notes.ok()) << text;
  }
  auto good = read_tone_notes(json::parse("[[440, 100]]"));
  ASSERT_TRUE(good.ok());
  play_tones(*good);
  EXPECT_EQ(sounds(), (std::vector<std::string>{
                          "stop", play_line(synthesize_tones({{440.0f, 100}}, 1, TONE_LEVEL))}));
}

// The page's own path: the dispatcher with this build's bodies refuses each
// malformed list with the argument's text, and nothing reaches the player.
TEST_F(SoundCommandsTest, MalformedNotesFromThePageReachNoPlayer) {
  auto app = std::make_shared<platform::App>();
  auto send = [&](const json& args) {
    auto answer = std::make_shared<std::pair<bool, std::string>>(false, "(no answer)");
    platform::shell::Invoke call;
    call.command = "play_tones";
    call.args = args;
    call.reply = platform::shell::Reply([answer](bool ok, const std::string& text) {
      *answer = {ok, text};
    });
    EXPECT_TRUE(aurvik::invoke_dispatcher(app, call));
    return *answer;
  };
  const std::string head = "invalid args `notes` for command `play_tones`: ";
  struct Case {
    const char* notes;
    const char* error;
  } cases[] = {
      {"[[440]]", "note 0: invalid length 1, expected [Hz, ms]"},
      {"[[440, 100], [440, 100, 1]]", "note 1: invalid length 3, expected [Hz, ms]"},
      {"[[\"440\", 100]]", "note 0: invalid type: string \"440\", expected a number of Hz"},
      {"[[440, 12.5]]",
       "note 0: invalid value: number 12.5, expected a whole number of ms from 0 to 4294967295"},
      {"[[440, -5]]",
       "note 0: invalid value: number -5, expected a whole number of ms from 0 to 4294967295"},
      {"[[440, 100], 7]", "note 1: invalid type: number 7, expected [Hz, ms]"},
      {"[null]", "note 0: invalid type: null, expected [Hz, ms]"},
      {"{\"0\": [440, 100]}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    const auto [ok, text] = send({{"notes", json::parse(c.notes)}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, json(head + c.error).dump());
  }
  EXPECT_EQ(sounds(), std::vector<std::string>{});
  // A good list after them plays as usual.
  EXPECT_EQ(send({{"notes", json::parse("[[440, 100]]")}}),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(sounds(), (std::vector<std::string>{
                          "stop", play_line(synthesize_tones({{440.0f, 100}}, 1, TONE_LEVEL))}));
}

} // namespace
} // namespace spectrum
