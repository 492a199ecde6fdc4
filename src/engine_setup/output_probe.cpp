#include "engine_setup/output_probe.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine_setup/registry_values.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/audio.hpp"
#include "platform/time.hpp"

namespace audio = platform::audio;

namespace aurvik {
namespace {

// What the audio layer says when another program holds the device, the code
// being AUDCLNT_E_DEVICE_IN_USE.
constexpr std::string_view BUSY_WORDS[] = {"in use", "exclusive", "8889000a", "not available"};

enum class Variant { Watchdog, Setup };

// The silence callback for the samples the mix format carries, or none.
std::optional<audio::OutputCallback> silence_callback(const audio::MixFormat& format,
                                                      const std::shared_ptr<ProbeCounters>& c) {
  switch (audio::callback_index(format).value_or(SIZE_MAX)) {
  case 0:
    return audio::OutputCallback(std::function<void(float*, size_t)>(
        [c](float* b, size_t n) { probe_fill_silence(b, n, *c); }));
  case 1:
    return audio::OutputCallback(std::function<void(int16_t*, size_t)>(
        [c](int16_t* b, size_t n) { probe_fill_silence(b, n, *c); }));
  case 2:
    return audio::OutputCallback(std::function<void(int32_t*, size_t)>(
        [c](int32_t* b, size_t n) { probe_fill_silence(b, n, *c); }));
  case 3:
    return audio::OutputCallback(std::function<void(uint8_t*, size_t)>(
        [c](uint8_t* b, size_t n) { probe_fill_silence(b, n, *c); }));
  default:
    return std::nullopt;
  }
}

OutputProbe attempt(Variant variant) {
  const bool watchdog = variant == Variant::Watchdog;
  auto device = audio::default_output_device();
  if (!device)
    return {ProbeStatus::NoDevice, ""};
  OutputProbe out{ProbeStatus::Silent, ""};
  if (watchdog)
    if (auto name = audio::device_name(*device))
      out.device = *name;
  auto config = audio::mix_format(*device);
  if (!config)
    return out;
  auto counters = std::make_shared<ProbeCounters>();
  auto data = silence_callback(*config, counters);
  if (!data) {
    out.status = watchdog ? ProbeStatus::NoDevice : ProbeStatus::Silent;
    return out;
  }
  auto stream = audio::build_output_stream(
      *device, *config, std::move(*data),
      [counters](const platform::OsError&) { probe_stream_error(*counters); });
  if (!stream) {
    if (watchdog && probe_failure_means_busy(stream.error().message))
      out.status = ProbeStatus::NoDevice;
    return out;
  }
  size_t first = 0, second = 0;
  {
    audio::Stream playing = std::move(*stream);
    if (!playing.start())
      return out;
    platform::sleep_ms(watchdog ? WATCHDOG_PROBE_FIRST_WAIT_MS : SETUP_PROBE_FIRST_WAIT_MS);
    first = counters->calls.load();
    platform::sleep_ms(PROBE_SECOND_WAIT_MS);
    second = counters->calls.load();
  } // dropping the stream stops it and ends its thread
  out.status = probe_verdict(first, second, counters->error.load());
  return out;
}

} // namespace

const char* probe_status_name(ProbeStatus status) {
  switch (status) {
  case ProbeStatus::Plays:
    return "Plays";
  case ProbeStatus::Silent:
    return "Silent";
  case ProbeStatus::NoDevice:
    break;
  }
  return "NoDevice";
}

void probe_fill_silence(float* buffer, size_t samples, ProbeCounters& counters) {
  std::fill(buffer, buffer + samples, 0.0f);
  counters.calls.fetch_add(1);
}
void probe_fill_silence(int16_t* buffer, size_t samples, ProbeCounters& counters) {
  std::fill(buffer, buffer + samples, int16_t(0));
  counters.calls.fetch_add(1);
}
void probe_fill_silence(int32_t* buffer, size_t samples, ProbeCounters& counters) {
  std::fill(buffer, buffer + samples, int32_t(0));
  counters.calls.fetch_add(1);
}
void probe_fill_silence(uint8_t* buffer, size_t samples, ProbeCounters& counters) {
  // Unsigned 8-bit samples are silent at the middle of their range.
  std::fill(buffer, buffer + samples, uint8_t(128));
  counters.calls.fetch_add(1);
}
void probe_stream_error(ProbeCounters& counters) { counters.error.store(true); }

ProbeStatus probe_verdict(size_t first, size_t second, bool error) {
  if (error || first == 0 || second <= first)
    return ProbeStatus::Silent;
  return ProbeStatus::Plays;
}

bool probe_failure_means_busy(std::string_view message) {
  const std::string lower = unicode_lower_for_ascii_search(message);
  return std::any_of(std::begin(BUSY_WORDS), std::end(BUSY_WORDS),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

OutputProbe probe_default_output() { return attempt(Variant::Watchdog); }

bool probe_with_retries() {
  for (int i = 0; i < PROBE_RETRY_ATTEMPTS; ++i) {
    if (i > 0)
      platform::sleep_ms(PROBE_RETRY_GAP_MS);
    if (probe_default_output().status == ProbeStatus::Plays)
      return true;
  }
  return false;
}

ProbeStatus audio_probe(int32_t tries) {
  ProbeStatus status = ProbeStatus::NoDevice;
  for (int32_t i = 0; i < tries; ++i) {
    if (i > 0)
      platform::sleep_ms(SETUP_PROBE_GAP_MS);
    status = attempt(Variant::Setup).status;
    if (status == ProbeStatus::Plays)
      break;
  }
  setup_log(std::string("probe: ") + probe_status_name(status));
  return status;
}

} // namespace aurvik
