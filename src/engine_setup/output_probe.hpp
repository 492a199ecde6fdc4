#pragma once
// The silent output probe: plays pure silence on the default output device
// for a moment and counts how often the audio system asks for data. A device
// that stopped asking has stalled, even though it is still the default.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aurvik {

// In this order; the names are also the words of the log.
enum class ProbeStatus { Plays = 0, Silent = 1, NoDevice = 2 };
const char* probe_status_name(ProbeStatus status);

struct OutputProbe {
  ProbeStatus status = ProbeStatus::NoDevice;
  std::string device; // the audio facility's name of the device, or ""
};

// The first wait of an attempt, then the second, in milliseconds.
inline constexpr uint64_t WATCHDOG_PROBE_FIRST_WAIT_MS = 700;
inline constexpr uint64_t SETUP_PROBE_FIRST_WAIT_MS = 800;
inline constexpr uint64_t PROBE_SECOND_WAIT_MS = 400;
inline constexpr int PROBE_RETRY_ATTEMPTS = 6;
inline constexpr uint64_t PROBE_RETRY_GAP_MS = 2000;
inline constexpr uint64_t SETUP_PROBE_GAP_MS = 1200;

// One attempt for the watchdog: a busy or exclusively held device, or one of
// a sample format the probe does not serve, is NoDevice rather than a failure.
OutputProbe probe_default_output();
// Up to six attempts 2 s apart; true at the first Plays.
bool probe_with_retries();
// The set-up's probe: up to `tries` attempts 1.2 s apart, stopping at the
// first Plays; logs "probe: {status}" to setup.log.
ProbeStatus audio_probe(int32_t tries);

// What an attempt's stream shares with its callbacks: only atomics.
struct ProbeCounters {
  std::atomic<size_t> calls{0};
  std::atomic<bool> error{false};
};

// The stream's data callbacks, one per served sample format: the buffer is
// filled with that format's silence, then the call is counted.
void probe_fill_silence(float* buffer, size_t samples, ProbeCounters& counters);
void probe_fill_silence(int16_t* buffer, size_t samples, ProbeCounters& counters);
void probe_fill_silence(int32_t* buffer, size_t samples, ProbeCounters& counters);
void probe_fill_silence(uint8_t* buffer, size_t samples, ProbeCounters& counters);
// The stream's error callback: marks the attempt failed, nothing else.
void probe_stream_error(ProbeCounters& counters);

// The decision rule over the two readings of the counter.
ProbeStatus probe_verdict(size_t first, size_t second, bool error);
// A stream that could not be built because the device is held by someone else.
bool probe_failure_means_busy(std::string_view message);

} // namespace aurvik
