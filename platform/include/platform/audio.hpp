#pragma once
// Audio input/output over the system's audio engine: the default output
// device, its format, output streams and loopback capture of what it plays.
// Failures here are the audio layer's description texts, not OS errors.
#include "platform/result.hpp"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::audio {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };
// "I16", "U8", "F32", ...
const char* format_name(SampleFormat f);

struct StreamConfig {
  uint16_t channels = 2;
  uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::F32;
};

struct Device {
  std::string id; // the endpoint id
};

template <class T> using AudioResult = Result<T, std::string>;

// The default output device of the default host, or none.
std::optional<Device> default_output_device();
AudioResult<std::string> device_name(const Device& device);
AudioResult<StreamConfig> default_output_config(const Device& device);

// Interleaved sample buffers handed to data callbacks.
using OutputCallback =
    std::variant<std::function<void(float*, size_t)>, std::function<void(int16_t*, size_t)>,
                 std::function<void(int32_t*, size_t)>, std::function<void(uint8_t*, size_t)>>;
using InputCallback = std::variant<std::function<void(const float*, size_t)>,
                                   std::function<void(const int16_t*, size_t)>,
                                   std::function<void(const int32_t*, size_t)>>;
using ErrorCallback = std::function<void(const std::string&)>;

// A stream with its own thread that calls the callbacks while it plays.
// Dropping it stops it and ends that thread before the destructor returns.
class Stream {
public:
  Stream();
  ~Stream();
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  Result<bool, std::string> play();

  struct State;

private:
  std::unique_ptr<State> state_;
  friend AudioResult<Stream> build_output_stream(const Device&, const StreamConfig&, OutputCallback,
                                                 ErrorCallback);
  friend AudioResult<Stream> build_loopback_stream(const Device&, const StreamConfig&,
                                                   InputCallback, ErrorCallback);
};

// The callback's alternative must match config.format; otherwise a failure.
AudioResult<Stream> build_output_stream(const Device& device, const StreamConfig& config,
                                        OutputCallback data, ErrorCallback error);
// An input stream on an output device: a loopback capture of what it plays.
AudioResult<Stream> build_loopback_stream(const Device& device, const StreamConfig& config,
                                          InputCallback data, ErrorCallback error);

} // namespace platform::audio
