// The audio facility of the Windows build: not built yet, so every query
// answers that audio is not available and no stream is ever made.
#include "platform/audio.hpp"

namespace platform::audio {

namespace {
const char* const NOT_AVAILABLE = "audio is not available in this build";
}

const char* format_name(SampleFormat f) {
  switch (f) {
  case SampleFormat::I8:
    return "I8";
  case SampleFormat::I16:
    return "I16";
  case SampleFormat::I24:
    return "I24";
  case SampleFormat::I32:
    return "I32";
  case SampleFormat::I64:
    return "I64";
  case SampleFormat::U8:
    return "U8";
  case SampleFormat::U16:
    return "U16";
  case SampleFormat::U32:
    return "U32";
  case SampleFormat::U64:
    return "U64";
  case SampleFormat::F32:
    return "F32";
  case SampleFormat::F64:
    return "F64";
  }
  return "?";
}

struct Stream::State {};
Stream::Stream() = default;
Stream::~Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Result<bool, std::string> Stream::play() { return fail(std::string(NOT_AVAILABLE)); }

std::optional<Device> default_output_device() { return std::nullopt; }
AudioResult<std::string> device_name(const Device&) { return fail(std::string(NOT_AVAILABLE)); }
AudioResult<StreamConfig> default_output_config(const Device&) {
  return fail(std::string(NOT_AVAILABLE));
}
AudioResult<Stream> build_output_stream(const Device&, const StreamConfig&, OutputCallback,
                                        ErrorCallback) {
  return fail(std::string(NOT_AVAILABLE));
}
AudioResult<Stream> build_loopback_stream(const Device&, const StreamConfig&, InputCallback,
                                          ErrorCallback) {
  return fail(std::string(NOT_AVAILABLE));
}

} // namespace platform::audio
