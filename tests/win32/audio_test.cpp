// The WASAPI backend on a real audio engine: under Wine, PulseAudio's null
// sink that scripts/test-windows.sh starts for the run (its name in
// AURVIK_TEST_NULL_SINK). The sink takes what is played and its monitor, a
// capture endpoint, gives it back: Wine has no loopback capture of a render
// endpoint, so the spectrum's capture path is fed from the monitor here.
#include <windows.h>

#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "engine_setup/output_probe.hpp"
#include "engine_setup/setup_log.hpp"
#include "mmcss.hpp"
#include "platform/audio.hpp"
#include "platform/env.hpp"
#include "platform/sound.hpp"
#include "platform/time.hpp"
#include "spectrum/spectrum_analysis.hpp"
#include "spectrum/spectrum_thread.hpp"
#include "spectrum/spectrum_tick.hpp"
#include "spectrum/test_sounds.hpp"
#include "wine.hpp"

namespace {

namespace audio = platform::audio;
using aurvik::ProbeStatus;
using testwin::under_wine;

// Endpoints for the program's clock to wait on: long enough for a crowded
// machine, never judged as a duration.
constexpr uint64_t PATIENCE_MS = 30000;

template <class F> bool eventually(F done) {
  const uint64_t begun = platform::monotonic_ms();
  while (!done()) {
    if (platform::monotonic_ms() - begun > PATIENCE_MS)
      return false;
    platform::sleep_ms(20);
  }
  return true;
}

class NullSink : public ::testing::Test {
protected:
  void SetUp() override {
    if (under_wine() && platform::env_var("AURVIK_TEST_NULL_SINK").value_or("").empty())
      GTEST_SKIP() << "no audio endpoint under Wine without the null sink that "
                      "scripts/test-windows.sh starts";
    auto d = audio::default_output_device();
    ASSERT_TRUE(d) << "no default render endpoint";
    device = *d;
    auto f = audio::mix_format(device);
    ASSERT_TRUE(f) << f.error().text();
    format = *f;
  }
  audio::Device device;
  audio::MixFormat format;
};

struct Calls {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> samples{0};
  std::atomic<int> errors{0};
};

// A float callback that writes a sine of `hz` at `level` to every channel.
audio::OutputCallback sine(const audio::MixFormat& f, double hz, float level,
                           std::shared_ptr<Calls> calls) {
  auto phase = std::make_shared<double>(0.0);
  return std::function<void(float*, size_t)>([=](float* data, size_t n) {
    const size_t ch = std::max<size_t>(f.channels, 1);
    for (size_t i = 0; i + ch <= n; i += ch) {
      const float v = level * float(std::sin(*phase));
      std::fill(data + i, data + i + ch, v);
      *phase += 2.0 * std::numbers::pi * hz / double(f.sample_rate);
    }
    calls->samples += n;
    ++calls->calls;
  });
}

TEST_F(NullSink, TheDefaultEndpointHasANameAndAMixFormatTheProbeServes) {
  auto name = audio::device_name(device);
  ASSERT_TRUE(name) << name.error().text();
  EXPECT_FALSE(name->empty());
  EXPECT_GT(format.channels, 0);
  EXPECT_GT(format.sample_rate, 0u);
  EXPECT_TRUE(audio::callback_index(format).has_value()) << audio::format_name(format);
}

// Both probes on an endpoint that plays: the counter grows between the two
// readings. Also the figure of how often the engine calls back per second of
// the program's clock, which Wine runs slower than real time.
TEST_F(NullSink, TheProbePlaysAndTheEngineCallsBack) {
  const aurvik::OutputProbe watchdog = aurvik::probe_default_output();
  EXPECT_EQ(watchdog.status, ProbeStatus::Plays);
  EXPECT_EQ(watchdog.device, audio::device_name(device).value_or("?"));
  EXPECT_EQ(aurvik::audio_probe(2), ProbeStatus::Plays);
  EXPECT_TRUE(aurvik::probe_with_retries());

  if (format.type != audio::SampleType::Float || format.bits != 32)
    GTEST_SKIP() << "the figure is taken with a float stream";
  auto calls = std::make_shared<Calls>();
  auto stream = audio::build_output_stream(device, format, sine(format, 1000, 0.0f, calls), {});
  ASSERT_TRUE(stream) << stream.error().text();
  const uint64_t begun = platform::monotonic_ms();
  ASSERT_TRUE(stream->start());
  platform::sleep_ms(1000);
  const uint64_t calls_seen = calls->calls, samples = calls->samples;
  const uint64_t elapsed = platform::monotonic_ms() - begun;
  *stream = audio::Stream();
  ASSERT_GT(calls_seen, 0u);
  std::printf("audio: %llu callbacks and %.0f frames in %llu ms of the program's clock: "
              "%.1f callbacks/s, %.2f of the mix rate %u Hz\n",
              (unsigned long long)calls_seen, double(samples) / format.channels,
              (unsigned long long)elapsed, calls_seen * 1000.0 / double(elapsed),
              double(samples) / format.channels * 1000.0 / double(elapsed) / format.sample_rate,
              format.sample_rate);
}

// What the engine refuses fails the build with its code, and no stream runs.
TEST_F(NullSink, StreamsTheEngineRefusesFailWithTheirCode) {
  audio::MixFormat other_rate = format;
  other_rate.sample_rate = format.sample_rate == 48000 ? 44100 : 48000;
  audio::MixFormat other_type = format;
  other_type.type = audio::SampleType::Pcm;
  other_type.bits = 24;
  const audio::OutputCallback for_format =
      audio::callback_index(format) == size_t(1)
          ? audio::OutputCallback(std::function<void(float*, size_t)>())
          : audio::OutputCallback(std::function<void(int16_t*, size_t)>());
  struct Case {
    const char* what;
    audio::Device device;
    audio::MixFormat format;
    bool matching_callback;
    uint32_t code;
  };
  const Case cases[] = {
      {"another rate", device, other_rate, true, audio::AUDCLNT_E_UNSUPPORTED_FORMAT_CODE},
      {"24-bit PCM", device, other_type, false, audio::E_INVALIDARG_CODE},
      {"a callback of another sample type", device, format, false, audio::E_INVALIDARG_CODE},
      // Windows says E_NOTFOUND, Wine that the id is not one of its own.
      {"no such endpoint", audio::Device{"{0.0.0.00000000}.{00000000-0000-0000-0000-00000000dead}"},
       format, true, under_wine() ? audio::E_INVALIDARG_CODE : 0x80070490},
  };
  for (const Case& c : cases) {
    auto calls = std::make_shared<Calls>();
    audio::OutputCallback cb = c.matching_callback ? sine(c.format, 1000, 0, calls) : for_format;
    if (c.matching_callback && audio::callback_index(c.format) != size_t(0))
      continue; // the sine is a float callback
    auto stream = audio::build_output_stream(c.device, c.format, std::move(cb), {});
    ASSERT_FALSE(stream) << c.what;
    EXPECT_EQ(stream.error().code, c.code) << c.what << ": " << stream.error().text();
    EXPECT_EQ(calls->calls, 0u) << c.what;
  }
}

// A stream set up but never started is dropped without a callback; the
// probe's wait is what makes the engine ask for data.
TEST_F(NullSink, AStreamCallsBackOnlyOnceStarted) {
  if (audio::callback_index(format) != size_t(0))
    GTEST_SKIP() << "the sine is a float callback";
  auto calls = std::make_shared<Calls>();
  {
    auto stream = audio::build_output_stream(device, format, sine(format, 1000, 0, calls), {});
    ASSERT_TRUE(stream) << stream.error().text();
    platform::sleep_ms(300);
  }
  EXPECT_EQ(calls->calls, 0u);
}

TEST_F(NullSink, LoopbackOfTheRenderEndpointIsWhatWineLacks) {
  auto stream = audio::build_loopback_stream(
      device, format, std::function<void(const float*, size_t)>([](const float*, size_t) {}), {});
  if (!under_wine()) {
    EXPECT_TRUE(stream) << stream.error().text();
    return;
  }
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().code, 0x88890003u) << stream.error().text(); // wrong endpoint type
}

// The scheduler's calls, stood in for: who asked, for which task, and what
// came back. Wine's avrt.dll answers every request, so only a stand-in can
// refuse one.
struct SchedulerSeen {
  std::atomic<int> asked{0}, reverted{0};
  std::atomic<bool> refuse{false}, named_audio{true}, on_the_callers_thread{false};
  std::atomic<DWORD> caller{0};
};
SchedulerSeen g_scheduler;
HANDLE const GIVEN_TASK = reinterpret_cast<HANDLE>(uintptr_t(0x5150));

HANDLE WINAPI seen_set(LPCWSTR task, LPDWORD index) {
  ++g_scheduler.asked;
  g_scheduler.named_audio = g_scheduler.named_audio && task && std::wstring(task) == L"Audio";
  g_scheduler.on_the_callers_thread =
      g_scheduler.on_the_callers_thread || ::GetCurrentThreadId() == g_scheduler.caller;
  if (g_scheduler.refuse || !index) {
    ::SetLastError(ERROR_ACCESS_DENIED); // as a scheduler that has no slot for it
    return nullptr;
  }
  *index = 1;
  return GIVEN_TASK;
}
BOOL WINAPI seen_revert(HANDLE task) {
  if (task == GIVEN_TASK)
    ++g_scheduler.reverted;
  return TRUE;
}

// The threads of the probe's streams and of every other stream ask to run as
// "Audio" tasks; a refusal leaves them playing at their normal priority.
TEST_F(NullSink, StreamThreadsRunAsAudioTasksAndPlayWhenRefused) {
  if (audio::callback_index(format) != size_t(0))
    GTEST_SKIP() << "the sine is a float callback";
  for (const bool refuse : {false, true}) {
    g_scheduler.asked = 0;
    g_scheduler.reverted = 0;
    g_scheduler.refuse = refuse;
    g_scheduler.named_audio = true;
    g_scheduler.on_the_callers_thread = false;
    g_scheduler.caller = ::GetCurrentThreadId();
    platform::win::set_mmcss_calls({seen_set, seen_revert});
    auto calls = std::make_shared<Calls>();
    {
      auto stream = audio::build_output_stream(device, format, sine(format, 1000, 0.0f, calls), {});
      ASSERT_TRUE(stream) << stream.error().text();
      ASSERT_TRUE(stream->start());
      EXPECT_TRUE(eventually([&] { return calls->calls > 2; })) << "refused: " << refuse;
      EXPECT_EQ(g_scheduler.asked, 1) << "refused: " << refuse;
    }
    EXPECT_EQ(g_scheduler.reverted, refuse ? 0 : 1); // only a task that was given back
    const aurvik::OutputProbe probe = aurvik::probe_default_output();
    platform::win::set_mmcss_calls({});
    EXPECT_EQ(probe.status, ProbeStatus::Plays) << "refused: " << refuse;
    EXPECT_EQ(g_scheduler.asked, 2) << "refused: " << refuse; // the probe's stream too
    EXPECT_TRUE(g_scheduler.named_audio);
    EXPECT_FALSE(g_scheduler.on_the_callers_thread); // the stream's own thread asks
  }
  // And the system's own scheduler takes a thread (Wine's answers yes too).
  platform::win::AudioThreadTask task;
  EXPECT_TRUE(task.registered()) << ::GetLastError();
}

// The capture endpoint whose friendly name holds `part`, by the system's own
// enumeration (the seam names only the default render endpoint).
std::optional<audio::Device> capture_endpoint_named(const std::wstring& part) {
  IMMDeviceEnumerator* e = nullptr;
  if (FAILED(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&e))))
    return std::nullopt;
  IMMDeviceCollection* all = nullptr;
  std::optional<audio::Device> found;
  if (SUCCEEDED(e->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &all))) {
    UINT n = 0;
    all->GetCount(&n);
    for (UINT i = 0; i < n && !found; ++i) {
      IMMDevice* d = nullptr;
      if (FAILED(all->Item(i, &d)))
        continue;
      wchar_t* id = nullptr;
      if (SUCCEEDED(d->GetId(&id))) {
        std::string narrow;
        for (const wchar_t* p = id; *p; ++p)
          narrow.push_back(char(*p));
        auto name = audio::device_name(audio::Device{narrow});
        if (name && name->find(std::string(part.begin(), part.end())) != std::string::npos)
          found = audio::Device{narrow};
        ::CoTaskMemFree(id);
      }
      d->Release();
    }
    all->Release();
  }
  e->Release();
  return found;
}

// The band of the spectrum that holds `hz`.
size_t band_of(double hz, uint32_t rate) {
  const auto edges = spectrum::spectrum_band_edges(float(rate));
  const uint64_t bin = uint64_t(std::lround(hz * 2048.0 / rate));
  for (size_t j = 0; j < spectrum::SPECTRUM_BANDS; ++j)
    if (bin >= edges[j] && bin < std::max(edges[j + 1], edges[j] + 1))
      return j;
  return spectrum::SPECTRUM_BANDS;
}

struct MonitorCapture {
  audio::Device monitor;
  audio::MixFormat format;
  std::shared_ptr<spectrum::SpectrumCapture> capture =
      std::make_shared<spectrum::SpectrumCapture>();
  audio::Stream stream;
};

class MonitorOfTheSink : public NullSink {
protected:
  void SetUp() override {
    NullSink::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto m = capture_endpoint_named(L"Monitor");
    ASSERT_TRUE(m) << "the null sink's monitor is not a capture endpoint";
    mc.monitor = *m;
    auto f = audio::mix_format(mc.monitor);
    ASSERT_TRUE(f) << f.error().text();
    mc.format = *f;
    auto s = spectrum::open_spectrum_capture(mc.monitor, mc.format, mc.capture);
    ASSERT_TRUE(s) << s.error();
    mc.stream = std::move(*s);
  }
  void TearDown() override { ::CoUninitialize(); }

  // One spectrum tick: true when its loudest band is one of `bands` and not
  // silent. `seen` keeps the last levels that were not all zero.
  bool tick_reaches(spectrum::SpectrumTick& tick, const std::vector<size_t>& bands,
                    spectrum::BandLevels& seen) {
    platform::sleep_ms(spectrum::SPECTRUM_TICK_MS);
    tick.run(*mc.capture);
    const auto& levels = tick.levels();
    const size_t top = size_t(std::max_element(levels.begin(), levels.end()) - levels.begin());
    if (levels[top] > 0)
      seen = levels;
    return levels[top] > 0 && std::find(bands.begin(), bands.end(), top) != bands.end();
  }

  MonitorCapture mc;
};

std::string levels_text(const spectrum::BandLevels& levels) {
  std::string out;
  spectrum::write_levels_json(levels, out);
  return out;
}

TEST_F(MonitorOfTheSink, APlayedToneReachesTheSpectrumsBand) {
  if (audio::callback_index(format) != size_t(0))
    GTEST_SKIP() << "the sine is a float callback";
  auto calls = std::make_shared<Calls>();
  auto tone = audio::build_output_stream(device, format, sine(format, 1000, 0.5f, calls), {});
  ASSERT_TRUE(tone) << tone.error().text();
  ASSERT_TRUE(tone->start());
  spectrum::BandLevels seen{};
  const size_t band = band_of(1000, mc.format.sample_rate);
  spectrum::SpectrumTick tick(mc.format.sample_rate);
  EXPECT_TRUE(eventually([&] { return tick_reaches(tick, {band}, seen); }))
      << "band " << band << " never the loudest: " << levels_text(seen);
}

// The cues go through the system's sound player, not a stream of ours: the
// on cue's two notes (660 Hz, then 990 Hz) come back from the monitor.
TEST_F(MonitorOfTheSink, TheCuesPlayThroughTheSystemsSoundPlayer) {
  const uint32_t rate = mc.format.sample_rate;
  const std::vector<size_t> bands = {band_of(660, rate), band_of(990, rate)};
  spectrum::BandLevels seen{};
  bool reached = false;
  // A cue lasts 160 ms; played again until the capture has seen it.
  for (int i = 0; i < 20 && !reached; ++i) {
    spectrum::play_cue(true, true);
    spectrum::SpectrumTick tick(rate);
    for (int t = 0; t < 15 && !reached; ++t)
      reached = tick_reaches(tick, bands, seen);
  }
  platform::stop_sound();
  EXPECT_TRUE(reached) << "the cue's bands " << bands[0] << "/" << bands[1]
                       << " never the loudest: " << levels_text(seen);
}

} // namespace
