#pragma once
// The live spectrum while the interface shows it: one background thread runs
// capture sessions of the default output and emits "aurvik-spectrum" with 64
// band levels on every tick.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/audio.hpp"
#include "platform/result.hpp"
#include "spectrum/spectrum_capture.hpp"

namespace spectrum {

inline constexpr uint64_t SPECTRUM_TICK_MS = 33;
inline constexpr uint32_t DEVICE_RECHECK_TICKS = 90;
inline constexpr uint64_t SPECTRUM_RETRY_MS = 2000;
inline constexpr const char* SPECTRUM_EVENT = "aurvik-spectrum";

// The spectrum is wanted / a spectrum thread exists. Written only by swaps.
extern std::atomic<bool> SPECTRUM_RUNNING;
extern std::atomic<bool> SPECTRUM_STARTED;

// Command bodies; both reply null and return at once.
nlohmann::json spectrum_start(const platform::AppHandle& app);
nlohmann::json spectrum_stop();

// spectrum_start with its own way of starting the thread: `start` runs the
// body on a new thread and returns false when no thread could be made.
using SpectrumThreadStarter = std::function<bool(std::function<void()> body)>;
nlohmann::json spectrum_start_with(const platform::AppHandle& app,
                                   const SpectrumThreadStarter& start);

// The body of the spectrum thread: sessions one after the other while the
// spectrum is wanted, 2 s apart after a failure.
void spectrum_loop(platform::AppHandle app);
// One capture session: ends normally on a stop or a change of the default
// output device, fails with the reason otherwise.
platform::Status<std::string> spectrum_session(const platform::AppHandle& app);
// The session's capture stream, started: a loopback capture of `device` in
// its mix format whose data callback feeds `capture`. Fails with the reason
// ("sample format U8" for a format the capture does not take).
platform::Result<platform::audio::Stream, std::string> open_spectrum_capture(
    const platform::audio::Device& device, const platform::audio::MixFormat& format,
    const std::shared_ptr<SpectrumCapture>& capture);
// The capture stream's error callback: reported, and the stream marked lost
// in `capture`, which ends the session as a failure (the retry opens a new
// stream).
void spectrum_stream_error(SpectrumCapture& capture, const platform::OsError& error);

// The thread's way out, once it has seen SPECTRUM_RUNNING clear: true when it
// is to end. A start that slips in after the thread cleared SPECTRUM_STARTED
// is not lost: the thread then carries on itself, unless that start made a
// thread of its own. `between` runs right after the clear (a seam for tests
// of exactly that moment).
bool spectrum_thread_leaves(const std::function<void()>& between = {});

} // namespace spectrum
