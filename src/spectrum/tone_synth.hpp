#pragma once
// In-memory WAV images of short note sequences: mono 16-bit PCM at 44100 Hz,
// the form the system's sound player plays straight from memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace spectrum {

// One note as the interface sends it: [Hz, ms].
struct ToneNote {
  float hz = 0.0f;
  uint32_t ms = 0;
};

inline constexpr uint32_t WAV_SAMPLE_RATE = 44100;
inline constexpr size_t WAV_HEADER_BYTES = 44;
// The 18 ms pause between two notes.
inline constexpr uint32_t TONE_GAP_SAMPLES = 792;
// The fade-in and fade-out ramps of every note (8 ms).
inline constexpr uint32_t TONE_RAMP_SAMPLES = 352;

// A complete WAV image of the first `count` notes (at least 1; never more than
// the list holds) at `level` (a fraction of full scale).
std::vector<uint8_t> synthesize_tones(const std::vector<ToneNote>& notes, size_t count,
                                      float level);

} // namespace spectrum
