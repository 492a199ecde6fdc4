// Mix format names and the callback that carries each, as both backends
// log, report and check them.
#include "audio_text.hpp"
#include "platform/audio.hpp"

namespace platform::audio {

std::string format_name(const MixFormat& f) {
  switch (f.type) {
  case SampleType::Pcm:
    // 8-bit PCM is unsigned; wider PCM is signed.
    return (f.bits == 8 ? "U" : "I") + std::to_string(f.bits);
  case SampleType::Float:
    return "F" + std::to_string(f.bits);
  case SampleType::Other:
    break;
  }
  return "?";
}

std::optional<size_t> callback_index(const MixFormat& f) {
  if (f.type == SampleType::Float && f.bits == 32)
    return 0;
  if (f.type == SampleType::Pcm && f.bits == 16)
    return 1;
  if (f.type == SampleType::Pcm && f.bits == 32)
    return 2;
  if (f.type == SampleType::Pcm && f.bits == 8)
    return 3;
  return std::nullopt;
}

std::string mix_format_text(const MixFormat& f) {
  return format_name(f) + " " + std::to_string(f.channels) + " " + std::to_string(f.sample_rate);
}

std::string refused_format_message(const MixFormat& asked, const MixFormat& mix) {
  return "The stream format " + mix_format_text(asked) +
         " is not supported by the device in shared mode (its mix format is " +
         mix_format_text(mix) + ")";
}

} // namespace platform::audio
