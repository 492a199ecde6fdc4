#pragma once
// The on/off cues and the note sequences the interface asks for, played from
// memory by the system's sound player.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "spectrum/tone_synth.hpp"

namespace spectrum {

inline constexpr float TONE_LEVEL = 0.14f;
inline constexpr float CUE_LEVEL_QUIET = 0.12f;
inline constexpr float CUE_LEVEL_LOUD = 0.3f;
// play_tones keeps this many notes and clamps each into these ranges.
inline constexpr size_t TONE_MAX_NOTES = 8;
inline constexpr float TONE_MIN_HZ = 100.0f;
inline constexpr float TONE_MAX_HZ = 4000.0f;
inline constexpr uint32_t TONE_MIN_MS = 40;
inline constexpr uint32_t TONE_MAX_MS = 400;

using CueWavs = std::array<std::vector<uint8_t>, 4>;

// CUE_WAVS: on-quiet, off-quiet, on-loud, off-loud. Built once, on first use
// (concurrent first callers wait for that one build), and never freed, so a
// cue that is still playing always has its memory.
const CueWavs& cue_sounds();
// The entry a play_cue request plays: 2 x loud + (on ? 0 : 1).
size_t cue_index(bool on, bool loud);

// The `notes` argument of play_tones: a list of [number, whole number 0..2^32-1].
// On any other shape, the description that follows the shell's
// "invalid args `notes` for command `play_tones`: ".
platform::Result<std::vector<ToneNote>, std::string> read_tone_notes(const nlohmann::json& notes);

// Command bodies; both reply null.
nlohmann::json play_cue(bool on, bool loud);
nlohmann::json play_tones(const std::vector<ToneNote>& notes);

} // namespace spectrum
