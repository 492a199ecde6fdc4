#pragma once
// The system sound player (PlaySoundW with SND_MEMORY | SND_ASYNC | SND_NODEFAULT).
#include <cstddef>
#include <cstdint>

namespace platform {

// Starts playing a complete in-memory WAV file and returns at once. The bytes
// must stay alive until the sound ends or stop_sound() returns. A new play
// stops the one before. False when the player refused the buffer.
bool play_wav_async(const uint8_t* wav, size_t size);
// PlaySoundW(NULL): stops whatever is playing; afterwards the buffer is free.
void stop_sound();

} // namespace platform
