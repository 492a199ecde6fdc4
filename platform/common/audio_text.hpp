#pragma once
// The texts both audio backends give for a mix format and for a stream whose
// format is not the endpoint's.
#include <string>

#include "platform/audio.hpp"

namespace platform::audio {

// "F32 2 48000": sample format, channels, rate.
std::string mix_format_text(const MixFormat& format);
// Shared mode takes only the mix format: why a stream of `asked` is refused.
std::string refused_format_message(const MixFormat& asked, const MixFormat& mix);

} // namespace platform::audio
