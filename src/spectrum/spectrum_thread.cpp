#include "spectrum/spectrum_thread.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "common/thread_start.hpp"
#include "platform/audio.hpp"
#include "platform/time.hpp"
#include "spectrum/spectrum_capture.hpp"
#include "spectrum/spectrum_tick.hpp"

namespace spectrum {

std::atomic<bool> SPECTRUM_RUNNING{false};
std::atomic<bool> SPECTRUM_STARTED{false};

namespace {

namespace audio = platform::audio;

// The program keeps no log: its messages go to standard error, one line each.
void write_error_line(const std::string& prefix, const std::string& text) {
  std::string line = prefix + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string default_output_name() {
  const std::optional<audio::Device> device = audio::default_output_device();
  if (!device)
    return {};
  auto name = audio::device_name(*device);
  return name ? *name : std::string();
}

std::optional<audio::InputCallback> capture_callback(
    const audio::MixFormat& format, const std::shared_ptr<SpectrumCapture>& capture,
    uint16_t channels) {
  switch (audio::callback_index(format).value_or(SIZE_MAX)) {
  case 0:
    return audio::InputCallback(std::function<void(const float*, size_t)>(
        [capture, channels](const float* data, size_t count) {
          spectrum_capture(*capture, channels, data, count);
        }));
  case 1:
    return audio::InputCallback(std::function<void(const int16_t*, size_t)>(
        [capture, channels](const int16_t* data, size_t count) {
          spectrum_capture(*capture, channels, data, count);
        }));
  case 2:
    return audio::InputCallback(std::function<void(const int32_t*, size_t)>(
        [capture, channels](const int32_t* data, size_t count) {
          spectrum_capture(*capture, channels, data, count);
        }));
  default:
    return std::nullopt;
  }
}

std::string stream_loss(SpectrumCapture& capture) {
  std::lock_guard lock(capture.mutex);
  return capture.lost;
}

// Without a thread there is no spectrum, and the rest of the program goes on.
bool start_detached(std::function<void()> body) {
  const auto made = common::start_thread(std::move(body));
  if (!made)
    write_error_line("spectrum: ", made.error());
  return made.ok();
}

} // namespace

nlohmann::json spectrum_start(const platform::AppHandle& app) {
  return spectrum_start_with(app, start_detached);
}

namespace {

// Held while a start claims SPECTRUM_STARTED and makes the thread (or fails
// to), and while a leaving thread looks again: nobody may take a claim for a
// thread that is still being made, since making it can fail and the claim
// then goes. Never destroyed: a thread may still leave while the process ends.
std::mutex& start_lock() {
  static auto* m = new std::mutex;
  return *m;
}

} // namespace

nlohmann::json spectrum_start_with(const platform::AppHandle& app,
                                   const SpectrumThreadStarter& start) {
  platform::AppHandle handle = app;
  std::lock_guard lock(start_lock());
  SPECTRUM_RUNNING.exchange(true);
  if (SPECTRUM_STARTED.exchange(true))
    return nullptr; // the thread that exists sees the flag and carries on
  if (!start([handle]() mutable { spectrum_loop(std::move(handle)); }))
    SPECTRUM_STARTED.exchange(false); // no thread: the flag must not claim one
  return nullptr;
}

nlohmann::json spectrum_stop() {
  SPECTRUM_RUNNING.exchange(false);
  return nullptr;
}

bool spectrum_thread_leaves(const std::function<void()>& between) {
  // While this thread holds the claim no start makes a thread, so the claim
  // can go without the lock.
  SPECTRUM_STARTED.exchange(false);
  if (between)
    between();
  std::lock_guard lock(start_lock());
  if (!SPECTRUM_RUNNING.load())
    return true;
  // A start came in meanwhile. If it came before the clear it found the flag
  // set and started nothing, so this thread goes on; if it came after, it made
  // a thread of its own, which now holds the flag. A start whose thread could
  // not be made has given its claim back by now (the lock), so this thread
  // takes it and goes on.
  return SPECTRUM_STARTED.exchange(true);
}

void spectrum_loop(platform::AppHandle app) {
  do {
    while (SPECTRUM_RUNNING.load()) {
      platform::Status<std::string> session = spectrum_session(app);
      if (!session.ok()) {
        write_error_line("spectrum: ", session.error());
        platform::sleep_ms(SPECTRUM_RETRY_MS);
      }
    }
  } while (!spectrum_thread_leaves());
  app.reset();
}

void spectrum_stream_error(SpectrumCapture& capture, const platform::OsError& error) {
  write_error_line("spectrum stream: ", error.message);
  // A capture stream that reports a failure delivers no more on Windows, and
  // nothing about the device's name need change (a new shared format, an
  // exclusive-mode application, the audio service stopped or restarted, as
  // the sound repair does): the name check would never notice, and the
  // spectrum would stay flat until the program restarts. The session ends,
  // and the retry opens a new stream once the device takes one.
  std::lock_guard lock(capture.mutex);
  if (capture.lost.empty())
    capture.lost = error.message;
}

platform::Result<audio::Stream, std::string> open_spectrum_capture(
    const audio::Device& device, const audio::MixFormat& format,
    const std::shared_ptr<SpectrumCapture>& capture) {
  const uint16_t channels = std::max<uint16_t>(format.channels, 1);
  std::optional<audio::InputCallback> data = capture_callback(format, capture, channels);
  if (!data)
    return platform::fail("sample format " + audio::format_name(format));
  auto stream = audio::build_loopback_stream(
      device, format, std::move(*data),
      [capture](const platform::OsError& error) { spectrum_stream_error(*capture, error); });
  if (!stream)
    return platform::fail(stream.error().message);
  if (auto started = stream->start(); !started)
    return platform::fail(started.error().message);
  return std::move(*stream);
}

platform::Status<std::string> spectrum_session(const platform::AppHandle& app) {
  const std::optional<audio::Device> device = audio::default_output_device();
  if (!device)
    return platform::fail(std::string("no output device"));
  std::string name;
  if (auto read = audio::device_name(*device))
    name = *read;
  auto config = audio::mix_format(*device);
  if (!config)
    return platform::fail(config.error().message);

  auto capture = std::make_shared<SpectrumCapture>();
  auto stream = open_spectrum_capture(*device, *config, capture);
  if (!stream)
    return platform::fail(stream.error());

  SpectrumTick tick(config->sample_rate);
  if (!SPECTRUM_RUNNING.load())
    return {};
  // Never destroyed: the thread may still tick while the process ends.
  static const std::string* const event = new std::string(SPECTRUM_EVENT);
  uint32_t ticks = 0;
  for (;;) {
    // A plain sleep, not a fixed-rate timer: the period is 33 ms plus the work.
    platform::sleep_ms(SPECTRUM_TICK_MS);
    if (std::string lost = stream_loss(*capture); !lost.empty())
      return platform::fail(std::move(lost)); // the retry opens a new stream
    const std::string& payload = tick.run(*capture);
    (void)app->emit_json_text(*event, payload); // a lost event is followed by the next
    ++ticks;
    if (ticks % DEVICE_RECHECK_TICKS == 0 && default_output_name() != name)
      return {}; // a new session follows the new default device at once
    if (!SPECTRUM_RUNNING.load())
      return {};
  }
}

} // namespace spectrum
