// The simulated machine's audio facility, as the spectrum and the output probe
// rely on it: devices from audio.json, streams at the device's pace, the
// device rules, and loopback capture of the device's signal.
#include "platform/audio.hpp"
#include "registry_entries.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "audio_fixture.hpp"
#include "platform/registry.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"

namespace {

using namespace spectrum_test;
namespace audio = platform::audio;

class AudioSimTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    set_audio("spk", json{{"spk", audio_device("Speakers (Realtek(R) Audio)")},
                          {"hp", audio_device("Headphones", "I16", 1, 44100)}});
  }
};

struct Counter {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> samples{0};
  std::atomic<int> errors{0};
  std::mutex mutex;
  std::string last_error;
  audio::ErrorCallback on_error() {
    return [this](const platform::OsError& e) {
      std::lock_guard g(mutex);
      last_error = e.message;
      ++errors;
    };
  }
};

audio::OutputCallback counting_f32(Counter& c) {
  return std::function<void(float*, size_t)>([&c](float* data, size_t n) {
    std::fill(data, data + n, 0.0f);
    c.samples += n;
    ++c.calls;
  });
}

TEST_F(AudioSimTest, DefaultDeviceNameAndFormatComeFromTheMachine) {
  auto dev = audio::default_output_device();
  ASSERT_TRUE(dev.has_value());
  EXPECT_EQ(dev->id, "spk");
  EXPECT_EQ(*audio::device_name(*dev), "Speakers (Realtek(R) Audio)");
  auto cfg = audio::mix_format(audio::Device{"hp"});
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->channels, 1);
  EXPECT_EQ(cfg->sample_rate, 44100u);
  EXPECT_EQ(cfg->type, audio::SampleType::Pcm);
  EXPECT_EQ(cfg->bits, 16);

  EXPECT_FALSE(audio::device_name(audio::Device{"gone"}).ok());
  EXPECT_FALSE(audio::mix_format(audio::Device{"gone"}).ok());

  set_default_device(nullptr);
  EXPECT_FALSE(audio::default_output_device().has_value());
  set_default_device("gone"); // a default that names no device
  EXPECT_FALSE(audio::default_output_device().has_value());
}

TEST_F(AudioSimTest, EveryMixFormatNameIsUnderstood) {
  struct Case {
    const char* name;
    audio::SampleType type;
    uint16_t bits;
  };
  const Case cases[] = {
      {"U8", audio::SampleType::Pcm, 8},     {"I16", audio::SampleType::Pcm, 16},
      {"I24", audio::SampleType::Pcm, 24},   {"I32", audio::SampleType::Pcm, 32},
      {"I64", audio::SampleType::Pcm, 64},   {"F32", audio::SampleType::Float, 32},
      {"F64", audio::SampleType::Float, 64},
  };
  for (const Case& c : cases) {
    set_device_member("spk", "format", c.name);
    auto cfg = audio::mix_format(audio::Device{"spk"});
    ASSERT_TRUE(cfg.ok()) << c.name;
    EXPECT_EQ(cfg->type, c.type) << c.name;
    EXPECT_EQ(cfg->bits, c.bits) << c.name;
    EXPECT_EQ(audio::format_name(*cfg), c.name);
  }
  // No mix format has these: 8-bit PCM is unsigned, wider PCM signed.
  for (const char* f : {"F16", "I8", "U16", "U32", "U64"}) {
    set_device_member("spk", "format", f);
    EXPECT_FALSE(audio::mix_format(audio::Device{"spk"}).ok()) << f;
  }
}

TEST_F(AudioSimTest, OutputStreamCallsBackAtTheDevicesPaceUntilDropped) {
  Counter c;
  const audio::Device dev{"spk"};
  auto cfg = audio::mix_format(dev);
  uint64_t started = 0;
  {
    auto stream = audio::build_output_stream(dev, *cfg, counting_f32(c), c.on_error());
    ASSERT_TRUE(stream.ok()) << stream.error().message;
    platform::sleep_ms(50);
    EXPECT_EQ(c.calls, 0u); // nothing before play()
    started = platform::monotonic_ms();
    ASSERT_TRUE(stream->start().ok());
    ASSERT_TRUE(eventually([&] { return c.calls >= 20; }));
  }
  const uint64_t elapsed = platform::monotonic_ms() - started;
  const uint64_t calls = c.calls;
  // 10 ms periods of 480 stereo frames: never more callbacks than periods.
  EXPECT_LE(calls, elapsed / 10 + 1);
  EXPECT_EQ(c.samples, calls * 480 * 2);
  platform::sleep_ms(50);
  EXPECT_EQ(c.calls, calls); // dropping ended the thread
  EXPECT_EQ(c.errors, 0);

  const auto log = log_lines("audio.log");
  EXPECT_EQ(count_lines_starting(log, "build output spk F32 2 48000"), 1u);
  EXPECT_EQ(count_lines_starting(log, "play output spk"), 1u);
  EXPECT_EQ(count_lines_starting(log, "drop output spk"), 1u);
}

// A device's callbacks come by its own clock, however late the stream's thread
// gets the processor: when a sleep of the program ends, every period that ended
// before it has been called back, as the output probe expects of a real device.
class HeldUpStream : public AudioSimTest {
protected:
  // A fast machine clock, as the set-up's tests run it: a thread's delay then
  // costs many periods of the machine's time.
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.time_scale = 50;
    return s;
  }
};

TEST_F(HeldUpStream, StillDeliversThePeriodsItOwesBeforeASleepEnds) {
  std::atomic<uint64_t> calls{0};
  std::atomic<bool> held{false};
  // The first callback holds the thread up for 200 ms of real time: 10 s of
  // the machine's, far longer than the sleep below.
  audio::OutputCallback held_up = std::function<void(float*, size_t)>([&](float* data, size_t n) {
    std::fill(data, data + n, 0.0f);
    if (!held.exchange(true))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++calls;
  });
  const audio::Device dev{"spk"};
  auto stream = audio::build_output_stream(dev, *audio::mix_format(dev), held_up, nullptr);
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  ASSERT_TRUE(stream->start().ok());
  platform::sleep_ms(800);
  // 800 ms of the machine's time are 80 periods of 10 ms.
  EXPECT_GE(calls.load(), 80u);
}

TEST_F(AudioSimTest, EachFormatHasItsCallback) {
  struct Case {
    const char* format;
    audio::OutputCallback cb;
    bool builds;
  };
  std::atomic<int> u8_first{-1};
  const Case cases[] = {
      {"U8", std::function<void(uint8_t*, size_t)>([&](uint8_t* d, size_t) { u8_first = d[0]; }),
       true},
      {"I16", std::function<void(int16_t*, size_t)>([](int16_t*, size_t) {}), true},
      {"I32", std::function<void(int32_t*, size_t)>([](int32_t*, size_t) {}), true},
      {"F32", std::function<void(int16_t*, size_t)>([](int16_t*, size_t) {}), false},
      {"I24", std::function<void(int32_t*, size_t)>([](int32_t*, size_t) {}), false},
  };
  for (const Case& c : cases) {
    set_device_member("spk", "format", c.format);
    const audio::Device dev{"spk"};
    auto stream = audio::build_output_stream(dev, *audio::mix_format(dev), c.cb, nullptr);
    EXPECT_EQ(stream.ok(), c.builds) << c.format;
  }
  // A stream whose format differs from the device's mix format is refused.
  audio::MixFormat other{2, 44100, audio::SampleType::Float, 32};
  set_device_member("spk", "format", "F32");
  Counter c;
  auto refused = audio::build_output_stream(audio::Device{"spk"}, other, counting_f32(c), nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("not supported"), std::string::npos)
      << refused.error().message;
  EXPECT_EQ(refused.error().code, audio::AUDCLNT_E_UNSUPPORTED_FORMAT_CODE);
}

TEST_F(AudioSimTest, DeviceRules) {
  struct Case {
    const char* rule;
    bool builds;
    bool calls;
    bool error;
  };
  const Case cases[] = {
      {"plays", true, true, false},
      {"silent", true, false, false},
      {"busy", false, false, false},
      {"error", true, true, true},
  };
  for (const Case& rc : cases) {
    set_device_member("spk", "rule", rc.rule);
    Counter c;
    const audio::Device dev{"spk"};
    auto stream =
        audio::build_output_stream(dev, *audio::mix_format(dev), counting_f32(c), c.on_error());
    ASSERT_EQ(stream.ok(), rc.builds) << rc.rule;
    if (!stream.ok()) {
      EXPECT_NE(stream.error().message.find("in use"), std::string::npos) << stream.error().message;
      EXPECT_EQ(stream.error().code, audio::AUDCLNT_E_DEVICE_IN_USE_CODE);
      continue;
    }
    ASSERT_TRUE(stream->start().ok());
    if (rc.calls) {
      // Awaited: a busy machine can hold the stream's thread up past any fixed sleep.
      EXPECT_TRUE(eventually([&] { return c.calls > 0 && c.errors == (rc.error ? 1 : 0); }))
          << rc.rule;
    } else {
      // 300 ms of the machine's time is 30 periods, none of which may call back.
      platform::sleep_ms(300);
      EXPECT_EQ(c.calls, 0u) << rc.rule;
    }
    EXPECT_EQ(c.errors, rc.error ? 1 : 0) << rc.rule;
  }
}

TEST_F(AudioSimTest, SilentUntilTheAudioServiceRestarts) {
  testsupport::edit_state("services.json", [](json& doc) { doc["AudioSrv"]["restarts"] = 3; });
  set_device_member("spk", "rule", "silent-until-restart");
  Counter c;
  const audio::Device dev{"spk"};
  {
    auto stream =
        audio::build_output_stream(dev, *audio::mix_format(dev), counting_f32(c), nullptr);
    ASSERT_TRUE(stream->start().ok());
    platform::sleep_ms(300);
    EXPECT_EQ(c.calls, 0u);
  }
  // The rule remembered the counter it waits to see change.
  auto doc = sim::read_doc("audio.json");
  EXPECT_EQ((*doc)["devices"]["spk"]["restart_base"], 3);

  // Another stream, another process: still silent until the counter moves.
  {
    auto stream =
        audio::build_output_stream(dev, *audio::mix_format(dev), counting_f32(c), nullptr);
    ASSERT_TRUE(stream->start().ok());
    platform::sleep_ms(200);
    EXPECT_EQ(c.calls, 0u);
    testsupport::edit_state("services.json", [](json& doc) { doc["AudioSrv"]["restarts"] = 4; });
    EXPECT_TRUE(eventually([&] { return c.calls > 0; }));
  }
}

TEST_F(AudioSimTest, RemovedDeviceReportsAnErrorAndStopsCallingBack) {
  Counter c;
  const audio::Device dev{"spk"};
  auto stream =
      audio::build_output_stream(dev, *audio::mix_format(dev), counting_f32(c), c.on_error());
  ASSERT_TRUE(stream->start().ok());
  ASSERT_TRUE(eventually([&] { return c.calls > 0; }));
  set_audio("hp", json{{"hp", audio_device("Headphones")}});
  ASSERT_TRUE(eventually([&] { return c.errors > 0; }));
  {
    std::lock_guard g(c.mutex);
    EXPECT_NE(c.last_error.find("not available"), std::string::npos) << c.last_error;
  }
  const uint64_t calls = c.calls;
  platform::sleep_ms(100);
  EXPECT_EQ(c.calls, calls);
  EXPECT_FALSE(audio::build_output_stream(dev, audio::MixFormat{}, counting_f32(c), nullptr).ok());
}

// The audio service stopped, as the sound repair's restart stops it: a
// running stream ends for good, and no stream is built until it runs again.
audio::InputCallback counting_capture(Counter& c) {
  return std::function<void(const float*, size_t)>([&c](const float*, size_t n) {
    c.samples += n;
    ++c.calls;
  });
}

// A capture while the audio service stops ends with its error, and only a new
// one delivers once it runs again; render streams keep their device's rule, as
// the sound probes' scenarios are written in those.
TEST_F(AudioSimTest, AStoppedAudioServiceEndsTheCaptureUntilItRunsAgain) {
  auto service_state = [](uint32_t state) {
    testsupport::edit_state("services.json",
                            [state](json& doc) { doc["AudioSrv"]["state"] = state; });
  };
  const audio::Device dev{"spk"};
  const audio::MixFormat format = *audio::mix_format(dev);
  Counter c, played;
  auto stream = audio::build_loopback_stream(dev, format, counting_capture(c), c.on_error());
  auto render = audio::build_output_stream(dev, format, counting_f32(played), played.on_error());
  ASSERT_TRUE(stream && render);
  ASSERT_TRUE(stream->start().ok() && render->start().ok());
  ASSERT_TRUE(eventually([&] { return c.calls > 0; }));
  service_state(platform::SERVICE_STOPPED_STATE);
  ASSERT_TRUE(eventually([&] { return c.errors > 0; }));
  auto refused = audio::build_loopback_stream(dev, format, counting_capture(c), nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, audio::AUDCLNT_E_SERVICE_NOT_RUNNING_CODE);
  const uint64_t playing = played.calls;
  EXPECT_TRUE(eventually([&] { return played.calls > playing; })) << "render plays on";
  EXPECT_TRUE(audio::build_output_stream(dev, format, counting_f32(played), nullptr).ok());
  service_state(platform::SERVICE_RUNNING_STATE);
  const uint64_t calls = c.calls;
  platform::sleep_ms(300); // 30 periods, three looks at the machine
  EXPECT_EQ(c.calls, calls) << "the old capture stays ended";
  EXPECT_EQ(c.errors, 1);
  EXPECT_EQ(played.errors, 0);
  {
    std::lock_guard g(c.mutex);
    EXPECT_EQ(
        c.last_error,
        "The Windows audio service is not running (AUDCLNT_E_SERVICE_NOT_RUNNING 0x88890010)");
  }
  Counter again;
  auto fresh = audio::build_loopback_stream(dev, format, counting_capture(again), nullptr);
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE(fresh->start().ok());
  EXPECT_TRUE(eventually([&] { return again.calls > 0; }));
}

// What Windows does to a shared-mode stream while its device stays, name and
// all: a new mix format or an exclusive-mode application invalidates it, for
// good (putting the device back as it was revives nothing).
TEST_F(AudioSimTest, ARunningStreamIsInvalidatedByANewMixFormatOrExclusiveMode) {
  struct Case {
    const char* member;
    json value, back;
  };
  const Case cases[] = {
      {"sample_rate", 44100, 48000}, {"format", "I16", "F32"}, {"rule", "busy", "plays"}};
  for (const Case& k : cases) {
    Counter c;
    const audio::Device dev{"spk"};
    auto stream =
        audio::build_output_stream(dev, *audio::mix_format(dev), counting_f32(c), c.on_error());
    ASSERT_TRUE(stream.ok()) << k.member;
    ASSERT_TRUE(stream->start().ok());
    ASSERT_TRUE(eventually([&] { return c.calls > 0; })) << k.member;
    set_device_member("spk", k.member, k.value);
    ASSERT_TRUE(eventually([&] { return c.errors > 0; })) << k.member;
    {
      std::lock_guard g(c.mutex);
      EXPECT_NE(c.last_error.find("AUDCLNT_E_DEVICE_INVALIDATED"), std::string::npos)
          << c.last_error;
    }
    set_device_member("spk", k.member, k.back);
    const uint64_t calls = c.calls;
    platform::sleep_ms(300); // 30 periods, three looks at the device
    EXPECT_EQ(c.calls, calls) << k.member;
    EXPECT_EQ(c.errors, 1) << k.member;
  }
}

// Captures `frames` frames of loopback from the default device, as floats.
template <class T>
std::vector<double> capture(const audio::MixFormat& cfg, size_t frames, double scale) {
  std::mutex m;
  std::vector<double> got;
  auto cb = std::function<void(const T*, size_t)>([&](const T* d, size_t n) {
    std::lock_guard g(m);
    for (size_t i = 0; i < n; ++i)
      got.push_back(double(d[i]) / scale);
  });
  auto stream = audio::build_loopback_stream(*audio::default_output_device(), cfg, cb, nullptr);
  EXPECT_TRUE(stream.ok()) << stream.error().message;
  if (!stream.ok())
    return {};
  EXPECT_TRUE(stream->start().ok());
  EXPECT_TRUE(eventually([&] {
    std::lock_guard g(m);
    return got.size() >= frames * cfg.channels;
  }));
  stream = audio::Stream(); // drop it before `got` goes
  got.resize(frames * cfg.channels);
  return got;
}

TEST_F(AudioSimTest, LoopbackDeliversTheToneInTheDevicesFormat) {
  struct Case {
    const char* format;
    int channels;
  };
  for (const Case fc : {Case{"F32", 2}, Case{"I16", 1}, Case{"I32", 2}}) {
    set_audio("spk", json{{"spk", audio_device("Speakers", fc.format, fc.channels, 48000, "plays",
                                               "tone:1000:0.25")}});
    const auto cfg = *audio::mix_format(*audio::default_output_device());
    std::vector<double> s;
    if (std::string(fc.format) == "F32")
      s = capture<float>(cfg, 4800, 1.0);
    else if (std::string(fc.format) == "I16")
      s = capture<int16_t>(cfg, 4800, 32767.0);
    else
      s = capture<int32_t>(cfg, 4800, 2147483647.0);
    ASSERT_EQ(s.size(), size_t(4800 * fc.channels)) << fc.format;
    // The sine from its first frame: 1 kHz at 48 kHz is 48 frames a period.
    for (size_t f = 0; f < 4800; ++f) {
      const double expected = 0.25 * std::sin(2.0 * M_PI * double(f) / 48.0);
      for (int ch = 0; ch < fc.channels; ++ch)
        ASSERT_NEAR(s[f * fc.channels + ch], expected, 1e-4) << fc.format << " frame " << f;
    }
  }
}

TEST_F(AudioSimTest, LoopbackPlaysAWavFileInALoop) {
  // 100 frames of a mono 16-bit ramp at the device's rate.
  std::string wav = "RIFF";
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      wav.push_back(char(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    wav.push_back(char(v));
    wav.push_back(char(v >> 8));
  };
  u32(36 + 200);
  wav += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
  wav += "data";
  u32(200);
  for (int i = 0; i < 100; ++i)
    u16(uint16_t(int16_t(i * 300 - 15000)));
  std::filesystem::create_directories(c("ProgramData"));
  ASSERT_TRUE(sim::write_file_atomic(c("ProgramData/ramp.wav"), wav));

  set_audio("spk", json{{"spk", audio_device("Speakers", "F32", 2, 48000, "plays",
                                             "wav:C:\\ProgramData\\ramp.wav")}});
  const auto cfg = *audio::mix_format(*audio::default_output_device());
  const std::vector<double> s = capture<float>(cfg, 250, 1.0);
  ASSERT_EQ(s.size(), 500u);
  for (size_t f = 0; f < 250; ++f) {
    const double expected = double(int(f % 100) * 300 - 15000) / 32768.0;
    ASSERT_NEAR(s[2 * f], expected, 1e-6) << f;
    ASSERT_NEAR(s[2 * f + 1], expected, 1e-6) << f; // mono spread to both channels
  }
}

TEST_F(AudioSimTest, LoopbackOfAnUnreadableSignalIsSilenceWithAnError) {
  set_audio("spk", json{{"spk", audio_device("Speakers", "F32", 1, 48000, "plays",
                                             "wav:C:\\nowhere.wav")}});
  Counter c;
  std::atomic<bool> nonzero{false};
  auto cb = std::function<void(const float*, size_t)>([&](const float* d, size_t n) {
    for (size_t i = 0; i < n; ++i)
      nonzero = nonzero || d[i] != 0.0f;
    ++c.calls;
  });
  const audio::Device dev = *audio::default_output_device();
  auto stream = audio::build_loopback_stream(dev, *audio::mix_format(dev), cb, c.on_error());
  ASSERT_TRUE(stream->start().ok());
  ASSERT_TRUE(eventually([&] { return c.calls > 5 && c.errors > 0; }));
  EXPECT_FALSE(nonzero);
}

TEST_F(AudioSimTest, LoopbackTakesNoUnsignedBytes) {
  set_device_member("spk", "format", "U8");
  const audio::Device dev{"spk"};
  auto cb = std::function<void(const int16_t*, size_t)>([](const int16_t*, size_t) {});
  EXPECT_FALSE(audio::build_loopback_stream(dev, *audio::mix_format(dev), cb, nullptr).ok());
  set_device_member("spk", "rule", "busy");
  set_device_member("spk", "format", "I16");
  auto busy = audio::build_loopback_stream(dev, *audio::mix_format(dev), cb, nullptr);
  ASSERT_FALSE(busy.ok());
  EXPECT_NE(busy.error().message.find("in use"), std::string::npos);
}

} // namespace

namespace {

class EngineRuleTest : public testsupport::MachineTest {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s;
    sim::DeviceSpec attached;
    attached.id = "{0.0.0.00000000}.{5ac0de7c-0000-4000-8000-000000000001}";
    attached.description = "Speakers";
    attached.engine_attached = true;
    attached.audio_rule = "silent-with-engine";
    sim::DeviceSpec plain = attached;
    plain.id = "{0.0.0.00000000}.{5ac0de7c-0000-4000-8000-000000000002}";
    plain.description = "Headphones";
    plain.engine_attached = false;
    s.devices = {attached, plain};
    s.engine_installed = true;
    return s;
  }
};

TEST_F(EngineRuleTest, SilentWhileTheEngineIsInTheDevicesEffects) {
  const auto devices = scenario().devices;
  Counter with_engine, without;
  auto build = [](const std::string& id, Counter& c) {
    const audio::Device dev{id};
    auto s = audio::build_output_stream(dev, *audio::mix_format(dev), counting_f32(c), nullptr);
    EXPECT_TRUE(s.ok()) << s.error().message;
    EXPECT_TRUE(s->start().ok());
    return std::move(*s);
  };
  audio::Stream a = build(devices[0].id, with_engine);
  audio::Stream b = build(devices[1].id, without);
  ASSERT_TRUE(eventually([&] { return without.calls >= 20; }));
  EXPECT_EQ(with_engine.calls, 0u);

  // Taking the engine off (as the set-up does, with administrator rights) lets it play.
  {
    sim::SetupScope setup;
    auto fx = platform::reg::open_key(platform::reg::Hive::LocalMachine,
                                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\"
                                      "Audio\\Render\\" +
                                          devices[0].id + "\\FxProperties",
                                      platform::reg::KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(fx.ok());
    for (const auto& v : regtest::all_entries(platform::reg::enum_values(*fx)))
      ASSERT_TRUE(platform::reg::delete_value(*fx, v.name).ok());
  }
  EXPECT_TRUE(eventually([&] { return with_engine.calls > 0; }));
}

} // namespace
