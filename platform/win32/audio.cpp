// The audio facility of the Windows build: not built yet, so every query
// answers that audio is not available and no stream is ever made.
#include "platform/audio.hpp"

namespace platform::audio {

namespace {
const char* const NOT_AVAILABLE = "audio is not available in this build";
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
