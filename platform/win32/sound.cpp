#include "platform/sound.hpp"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

bool play_wav_async(const uint8_t* wav, size_t size) {
  if (!wav || size == 0)
    return false;
  return ::PlaySoundW(reinterpret_cast<LPCWSTR>(wav), nullptr,
                      SND_MEMORY | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

void stop_sound() { ::PlaySoundW(nullptr, nullptr, 0); }

} // namespace platform
