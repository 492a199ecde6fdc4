#pragma once
// Audio over the system's audio engine, in the terms of a shared-mode audio
// client: the default render endpoint, its friendly name and mix format,
// output streams that take the mix format as it is, and loopback capture of
// what the endpoint plays. Failures are OS errors (HRESULTs on Windows).
#include "platform/error.hpp"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::audio {

// How the mix format stores a sample: integer PCM (8 bits unsigned, wider
// ones signed) or IEEE float; anything else the engine may name is Other.
enum class SampleType : uint8_t { Pcm, Float, Other };

// The endpoint's shared-mode mix format.
struct MixFormat {
  uint16_t channels = 2;
  uint32_t sample_rate = 48000;
  SampleType type = SampleType::Float;
  uint16_t bits = 32; // the size of one sample's container
  bool operator==(const MixFormat&) const = default;
};

// "F32", "I16", "I24", "I32", "U8", "F64", ... ("?" for an Other type).
std::string format_name(const MixFormat& format);

// An endpoint by its id.
struct Device {
  std::string id;
};

template <class T> using AudioResult = OsResult<T>;

// The audio engine's HRESULTs that both backends report.
enum : uint32_t {
  AUDCLNT_E_DEVICE_INVALIDATED_CODE = 0x88890004,
  AUDCLNT_E_UNSUPPORTED_FORMAT_CODE = 0x88890008,
  AUDCLNT_E_DEVICE_IN_USE_CODE = 0x8889000A,
  AUDCLNT_E_SERVICE_NOT_RUNNING_CODE = 0x88890010,
  AUDCLNT_E_RESOURCES_INVALIDATED_CODE = 0x88890026,
  E_FAIL_CODE = 0x80004005,
  E_INVALIDARG_CODE = 0x80070057,
  E_OUTOFMEMORY_CODE = 0x8007000E,
};

// The default render endpoint (console role), or none.
std::optional<Device> default_output_device();
AudioResult<std::string> device_name(const Device& device);
AudioResult<MixFormat> mix_format(const Device& device);

// Interleaved sample buffers handed to data callbacks, one alternative per
// sample layout a stream can take: 32-bit float, 16-bit and 32-bit PCM, and
// (output only) 8-bit PCM. `count` is the number of samples, all channels.
using OutputCallback =
    std::variant<std::function<void(float*, size_t)>, std::function<void(int16_t*, size_t)>,
                 std::function<void(int32_t*, size_t)>, std::function<void(uint8_t*, size_t)>>;
using InputCallback = std::variant<std::function<void(const float*, size_t)>,
                                   std::function<void(const int16_t*, size_t)>,
                                   std::function<void(const int32_t*, size_t)>>;
// A stream's later failure: the device was invalidated (the endpoint went,
// its shared format changed, an application took it in exclusive mode), the
// audio service stopped, ... A Windows stream delivers nothing after it,
// whatever the code: the endpoint may be there as before, and only a new
// stream reaches it.
using ErrorCallback = std::function<void(const OsError&)>;

// The callback alternative (the index into the variants above) that carries
// a mix format's samples, or none: F32 0, I16 1, I32 2, U8 3.
std::optional<size_t> callback_index(const MixFormat& format);

// A stream with its own thread that calls the callbacks while it runs.
// Dropping it stops it and ends that thread before the destructor returns.
class Stream {
public:
  Stream();
  ~Stream();
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  OsStatus start();

  struct State;

private:
  std::unique_ptr<State> state_;
  friend AudioResult<Stream> build_output_stream(const Device&, const MixFormat&, OutputCallback,
                                                 ErrorCallback);
  friend AudioResult<Stream> build_loopback_stream(const Device&, const MixFormat&, InputCallback,
                                                   ErrorCallback);
};

// Shared mode takes only the mix format; the callback's alternative must be
// the one callback_index names for it. Otherwise a failure.
AudioResult<Stream> build_output_stream(const Device& device, const MixFormat& format,
                                        OutputCallback data, ErrorCallback error);
// A capture of what a render endpoint plays (loopback). Given a capture
// endpoint, it captures that endpoint as it is.
AudioResult<Stream> build_loopback_stream(const Device& device, const MixFormat& format,
                                          InputCallback data, ErrorCallback error);

} // namespace platform::audio
