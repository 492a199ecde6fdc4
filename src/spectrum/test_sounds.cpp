#include "spectrum/test_sounds.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/json_strict.hpp"
#include "platform/sound.hpp"

namespace spectrum {
namespace {

// TONE_WAV. Like the cues it is never destroyed: the player may be reading it
// while the process ends.
struct ToneWav {
  std::mutex mutex;
  std::vector<uint8_t> image;
};
ToneWav& tone_wav() {
  static ToneWav* const wav = new ToneWav();
  return *wav;
}

// The nearest float, also for numbers beyond float's range (which become
// infinite, as the IEEE conversion does).
float nearest_float(double d) {
  constexpr double overflow = 3.4028235677973366e38; // 2^128 - 2^103: rounds to infinity
  if (d >= overflow)
    return HUGE_VALF;
  if (d <= -overflow)
    return -HUGE_VALF;
  return static_cast<float>(d);
}

// The value's kind and, briefly, the value: "string \"440\"", "number -5", "null".
std::string describe(const nlohmann::json& v) {
  if (v.is_null())
    return "null";
  std::string text = common::dump_compact(v);
  if (text.size() > 40) {
    size_t cut = 37;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut; // never inside a UTF-8 sequence
    text = text.substr(0, cut) + "...";
  }
  return std::string(v.type_name()) + " " + text;
}

} // namespace

const CueWavs& cue_sounds() {
  static const CueWavs* const wavs = [] {
    const std::vector<ToneNote> on = {{660.0f, 70}, {990.0f, 90}};  // rising
    const std::vector<ToneNote> off = {{880.0f, 70}, {587.0f, 90}}; // falling
    return new CueWavs{
        synthesize_tones(on, 2, CUE_LEVEL_QUIET),
        synthesize_tones(off, 2, CUE_LEVEL_QUIET),
        synthesize_tones(on, 2, CUE_LEVEL_LOUD),
        synthesize_tones(off, 2, CUE_LEVEL_LOUD),
    };
  }();
  return *wavs;
}

size_t cue_index(bool on, bool loud) { return 2 * (loud ? 1 : 0) + (on ? 0 : 1); }

platform::Result<std::vector<ToneNote>, std::string> read_tone_notes(const nlohmann::json& notes) {
  if (!notes.is_array())
    return platform::fail("invalid type: " + describe(notes) + ", expected a list of [Hz, ms]");
  std::vector<ToneNote> out;
  out.reserve(notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    const nlohmann::json& note = notes[i];
    const std::string where = "note " + std::to_string(i) + ": ";
    if (!note.is_array())
      return platform::fail(where + "invalid type: " + describe(note) + ", expected [Hz, ms]");
    if (note.size() != 2)
      return platform::fail(where + "invalid length " + std::to_string(note.size()) +
                            ", expected [Hz, ms]");
    if (!note[0].is_number())
      return platform::fail(where + "invalid type: " + describe(note[0]) +
                            ", expected a number of Hz");
    const std::optional<uint32_t> ms = common::as_u32(note[1]);
    if (!ms)
      return platform::fail(where + "invalid value: " + describe(note[1]) +
                            ", expected a whole number of ms from 0 to 4294967295");
    out.push_back(ToneNote{nearest_float(note[0].get<double>()), *ms});
  }
  return out;
}

nlohmann::json play_cue(bool on, bool loud) {
  const std::vector<uint8_t>& wav = cue_sounds()[cue_index(on, loud)];
  // No stop first: the player ends this process's current sound by itself.
  (void)platform::play_wav_async(wav.data(), wav.size());
  return nullptr;
}

nlohmann::json play_tones(const std::vector<ToneNote>& notes) {
  if (notes.empty())
    return nullptr; // whatever plays goes on
  const size_t keep = std::min(notes.size(), TONE_MAX_NOTES);
  std::vector<ToneNote> kept(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(keep));
  for (ToneNote& n : kept) {
    n.hz = std::min(std::max(n.hz, TONE_MIN_HZ), TONE_MAX_HZ);
    n.ms = std::min(std::max(n.ms, TONE_MIN_MS), TONE_MAX_MS);
  }
  ToneWav& tone = tone_wav();
  std::lock_guard lock(tone.mutex);
  // The player reads a memory sound while it plays: stop it before the image
  // it may be reading is freed.
  platform::stop_sound();
  std::vector<uint8_t> image = synthesize_tones(kept, kept.size(), TONE_LEVEL);
  tone.image = std::move(image);
  (void)platform::play_wav_async(tone.image.data(), tone.image.size());
  return nullptr;
}

} // namespace spectrum
