// The spectrum thread over the simulated machine's loopback capture.
#include "spectrum/spectrum_thread.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "audio_fixture.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"

namespace spectrum {
namespace {

using namespace spectrum_test;

struct Event {
  std::thread::id thread;
  std::vector<int> levels;
  uint64_t machine_ms;
  size_t loopback_builds; // sessions opened when it was emitted
};

class SpectrumThreadTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    SPECTRUM_RUNNING.exchange(false);
    SPECTRUM_STARTED.exchange(false);
    set_audio("spk",
              json{{"spk", audio_device("Speakers", "F32", 2, 48000, "plays", "tone:1000:0.1")},
                   {"hp", audio_device("Headphones", "I16", 1, 44100)},
                   {"spk2", audio_device("Speakers", "I32", 2, 48000)}});
    app_ = std::make_shared<platform::App>();
    app_->set_event_sink([this](const std::string& name, const std::string& payload) {
      Event e{std::this_thread::get_id(), {}, platform::monotonic_ms(), 0};
      const json levels = json::parse(payload);
      EXPECT_EQ(name, "aurvik-spectrum");
      EXPECT_EQ(payload, levels.dump()); // compact
      EXPECT_TRUE(levels.is_array());
      for (const json& l : levels) {
        EXPECT_TRUE(l.is_number_unsigned());
        e.levels.push_back(l.get<int>());
      }
      if (track_sessions_)
        e.loopback_builds = count_lines_starting(log_lines("audio.log"), "build loopback");
      std::function<void(size_t)> hook;
      size_t n = 0;
      {
        std::lock_guard g(mutex_);
        events_.push_back(std::move(e));
        n = events_.size();
        hook = on_event_;
      }
      if (hook)
        hook(n); // on the spectrum thread, between the emission and its flag check
      return true;
    });
  }
  void TearDown() override {
    spectrum_stop();
    EXPECT_TRUE(eventually([] { return !SPECTRUM_STARTED.load(); }));
    if (platform::manual_clock_active())
      platform::manual_clock_disable();
    app_.reset();
    MachineTest::TearDown();
  }

  size_t event_count() {
    std::lock_guard g(mutex_);
    return events_.size();
  }
  std::vector<Event> events() {
    std::lock_guard g(mutex_);
    return events_;
  }
  bool wait_events(size_t n) {
    return eventually([&] { return event_count() >= n; });
  }
  void stop_and_wait() {
    spectrum_stop();
    ASSERT_TRUE(eventually([] { return !SPECTRUM_STARTED.load(); }));
  }
  void on_event(std::function<void(size_t)> hook) {
    std::lock_guard g(mutex_);
    on_event_ = std::move(hook);
  }

  platform::AppHandle app_;
  std::mutex mutex_;
  std::vector<Event> events_;
  std::function<void(size_t)> on_event_;
  bool track_sessions_ = false;
};

TEST_F(SpectrumThreadTest, EventsCarryTheLevelsOfWhatTheDevicePlays) {
  const uint64_t started = platform::monotonic_ms();
  spectrum_start(app_);
  ASSERT_TRUE(wait_events(30));
  // The tone fills the 2048-sample window only as the stream delivers it, which a
  // busy machine can hold up past the first second of events.
  EXPECT_TRUE(eventually([&] { return std::abs(int(events().back().levels[34]) - 213) <= 2; }));
  stop_and_wait();
  const std::vector<Event> ev = events();
  for (const Event& e : ev) {
    ASSERT_EQ(e.levels.size(), 64u);
    for (int l : e.levels)
      ASSERT_TRUE(l >= 0 && l <= 255);
  }
  // One tick is a 33 ms sleep plus the work: never more than one event per 33 ms...
  EXPECT_GE(ev.back().machine_ms - started, 33u * ev.size());
  // ...and about 30 a second (a generous bound: the machine may be busy).
  EXPECT_LE(ev[29].machine_ms - ev[0].machine_ms, 29u * 100);
  // With 2048 samples in, the 1 kHz tone at 0.1 peaks in band 34 and nowhere else.
  const Event& late = ev.back();
  EXPECT_NEAR(late.levels[34], 213, 2);
  for (size_t j = 0; j < 64; ++j) {
    if (j < 33 || j > 35) {
      EXPECT_EQ(late.levels[j], 0) << j;
    }
  }
  std::set<std::thread::id> threads;
  for (const Event& e : ev)
    threads.insert(e.thread);
  EXPECT_EQ(threads.size(), 1u);
}

TEST_F(SpectrumThreadTest, EverySampleFormatReadsTheSame) {
  struct Case {
    const char* format;
    int channels;
  };
  for (const Case c : {Case{"I16", 1}, Case{"I32", 2}, Case{"F32", 1}, Case{"I16", 6}}) {
    set_audio("spk", json{{"spk", audio_device("Speakers", c.format, c.channels, 48000, "plays",
                                               "tone:1000:0.1")}});
    {
      std::lock_guard g(mutex_);
      events_.clear();
    }
    spectrum_start(app_);
    // The tone fills the 2048-sample window only as the stream delivers it, which
    // a busy machine slows; a format read wrongly never gets there.
    EXPECT_TRUE(eventually([&] {
      const auto ev = events();
      return ev.size() >= 8 && std::abs(int(ev.back().levels[34]) - 213) <= 2;
    })) << c.format
        << " x" << c.channels;
    stop_and_wait();
  }
  const auto log = log_lines("audio.log");
  EXPECT_EQ(count_lines_starting(log, "build loopback spk I16 6 48000"), 1u);
}

TEST_F(SpectrumThreadTest, SilenceAndAStalledDeviceGiveZeros) {
  for (const char* rule : {"plays", "silent"}) {
    set_audio("spk", json{{"spk", audio_device("Speakers", "F32", 2, 48000, rule, "silence")}});
    {
      std::lock_guard g(mutex_);
      events_.clear();
    }
    spectrum_start(app_);
    ASSERT_TRUE(wait_events(5)) << rule;
    stop_and_wait();
    for (const Event& e : events())
      EXPECT_EQ(e.levels, std::vector<int>(64, 0)) << rule;
  }
}

TEST_F(SpectrumThreadTest, StopEndsTheEventsAndTheStream) {
  spectrum_start(app_);
  ASSERT_TRUE(wait_events(3));
  stop_and_wait();
  const size_t n = event_count();
  platform::sleep_ms(150);
  EXPECT_EQ(event_count(), n);
  const auto log = log_lines("audio.log");
  EXPECT_EQ(count_lines_starting(log, "build loopback spk"), 1u);
  EXPECT_EQ(count_lines_starting(log, "drop loopback spk"), 1u);
  EXPECT_FALSE(SPECTRUM_RUNNING.load());
}

TEST_F(SpectrumThreadTest, StopThenStartWithinATickKeepsTheThreadAndTheSession) {
  // Right after the third emission, before the thread looks at the flag again.
  on_event([this](size_t n) {
    if (n == 3) {
      spectrum_stop();
      spectrum_start(app_); // must start no thread: one runs
    }
  });
  spectrum_start(app_);
  spectrum_start(app_); // a second start in a row starts nothing either
  ASSERT_TRUE(wait_events(12));
  EXPECT_TRUE(SPECTRUM_STARTED.load());
  stop_and_wait();
  std::set<std::thread::id> threads;
  for (const Event& e : events())
    threads.insert(e.thread);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(count_lines_starting(log_lines("audio.log"), "build loopback"), 1u);
}

TEST_F(SpectrumThreadTest, StopWithoutAThreadOnlyClearsTheFlag) {
  spectrum_stop();
  EXPECT_FALSE(SPECTRUM_RUNNING.load());
  EXPECT_FALSE(SPECTRUM_STARTED.load());
  EXPECT_EQ(spectrum_stop(), nullptr);
  EXPECT_EQ(spectrum_start(app_), nullptr);
  ASSERT_TRUE(wait_events(1));
}

// Failures on the manual clock: the retries come exactly 2 s apart.
TEST_F(SpectrumThreadTest, FailingSessionsAreReportedAndRetriedEveryTwoSeconds) {
  struct Case {
    const char* what;
    json default_id;
    json device;
    std::string line;
  };
  const Case cases[] = {
      {"no device", nullptr, audio_device("Speakers"), "spectrum: no output device"},
      {"unsigned bytes", "spk", audio_device("Speakers", "U8"), "spectrum: sample format U8"},
      {"24-bit", "spk", audio_device("Speakers", "I24"), "spectrum: sample format I24"},
      {"busy", "spk", audio_device("Speakers", "F32", 2, 48000, "busy"),
       "spectrum: The audio device is in use by another application in exclusive mode "
       "(AUDCLNT_E_DEVICE_IN_USE 0x8889000A)"},
  };
  for (const Case& c : cases) {
    set_audio(c.default_id, json{{"spk", c.device}});
    platform::manual_clock_enable(1700000000);
    const uint64_t t0 = platform::monotonic_ms();
    testing::internal::CaptureStderr();
    spectrum_start(app_);
    ASSERT_TRUE(eventually([&] { return platform::monotonic_ms() - t0 >= 3 * 2000; })) << c.what;
    spectrum_stop();
    ASSERT_TRUE(eventually([] { return !SPECTRUM_STARTED.load(); }));
    const std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStderr());
    const uint64_t waited = platform::monotonic_ms() - t0;
    platform::manual_clock_disable();

    ASSERT_GE(lines.size(), 3u) << c.what;
    for (const std::string& l : lines)
      EXPECT_EQ(l, c.line) << c.what;
    EXPECT_EQ(waited, 2000u * lines.size()) << c.what; // one 2 s pause after every failure
    EXPECT_EQ(event_count(), 0u) << c.what;
  }
}

// Any failure a capture stream reports ends its session: on Windows such a
// stream delivers no more, whatever the code. Each new stream of the
// retries fails the same way here, 2 s of the machine's time apart.
TEST_F(SpectrumThreadTest, EveryStreamErrorEndsTheSessionAndTheRetryOpensANewStream) {
  set_device_member("spk", "rule", "error");
  const std::string error = "The audio endpoint reported an error (AUDCLNT_E_SERVICE_NOT_RUNNING)";
  platform::manual_clock_enable(1700000000);
  const uint64_t t0 = platform::monotonic_ms();
  testing::internal::CaptureStderr();
  spectrum_start(app_);
  const bool retried = eventually(
      [] { return count_lines_starting(log_lines("audio.log"), "build loopback") >= 3; });
  spectrum_stop();
  EXPECT_TRUE(eventually([] { return !SPECTRUM_STARTED.load(); }));
  const std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStderr());
  const uint64_t waited = platform::monotonic_ms() - t0;
  platform::manual_clock_disable();
  ASSERT_TRUE(retried);

  // Each session: the stream's report, then the session's failure; the last
  // may have been stopped before either.
  ASSERT_GE(lines.size(), 4u);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], (i % 2 == 0 ? "spectrum stream: " : "spectrum: ") + error) << i;
  const size_t failures = lines.size() / 2;
  const size_t builds = count_lines_starting(log_lines("audio.log"), "build loopback");
  EXPECT_GE(builds, failures);
  EXPECT_LE(builds, failures + 1);
  EXPECT_GE(waited, 2000u * failures);
}

// The device check on the manual clock, where ticks cost no real time: the
// session follows a new default device at the next 90th tick, and a device
// that has the same name is not noticed.
TEST_F(SpectrumThreadTest, FollowsANewDefaultDeviceAtTheNinetiethTick) {
  track_sessions_ = true;
  on_event([](size_t n) {
    if (n == 10)
      set_default_device("hp");
  });
  platform::manual_clock_enable(1700000000);
  testing::internal::CaptureStderr();
  spectrum_start(app_);
  ASSERT_TRUE(wait_events(200));
  spectrum_stop();
  ASSERT_TRUE(eventually([] { return !SPECTRUM_STARTED.load(); }));
  const std::string errors = testing::internal::GetCapturedStderr();
  platform::manual_clock_disable();

  const std::vector<Event> ev = events();
  for (size_t i = 0; i < ev.size(); ++i)
    ASSERT_EQ(ev[i].loopback_builds, i < 90 ? 1u : 2u) << i;
  const auto log = log_lines("audio.log");
  EXPECT_EQ(count_lines_starting(log, "build loopback spk"), 1u);
  EXPECT_EQ(count_lines_starting(log, "build loopback hp I16 1 44100"), 1u);
  EXPECT_EQ(errors, ""); // a change is no failure: no 2 s pause
}

TEST_F(SpectrumThreadTest, ADeviceWithTheSameNameIsNotNoticed) {
  track_sessions_ = true;
  on_event([](size_t n) {
    if (n == 10)
      set_default_device("spk2");
  });
  platform::manual_clock_enable(1700000000);
  spectrum_start(app_);
  ASSERT_TRUE(wait_events(200));
  stop_and_wait();
  platform::manual_clock_disable();
  EXPECT_EQ(events().back().loopback_builds, 1u);
}

// Windows ends a capture stream and leaves the device and its name as they
// were: a new shared format, an application that takes the device in
// exclusive mode for a while, the audio service stopped (as the sound repair
// restarts it). The session fails and, after the 2 s pause, a new one opens
// the device again (on the manual clock, where ticks cost no real time).
TEST_F(SpectrumThreadTest, AFailedStreamIsOpenedAgainAfterTheRetryPause) {
  const std::string lost = "The audio device is not available: it was removed or disabled "
                           "(AUDCLNT_E_DEVICE_INVALIDATED)";
  const std::string in_use = "The audio device is in use by another application in exclusive "
                             "mode (AUDCLNT_E_DEVICE_IN_USE 0x8889000A)";
  const std::string no_service =
      "The Windows audio service is not running (AUDCLNT_E_SERVICE_NOT_RUNNING 0x88890010)";
  auto audio_service = [](uint32_t state) {
    return [state] {
      testsupport::edit_state("services.json", [state](json& doc) {
        doc["AudioSrv"]["state"] = state;
        if (state == platform::SERVICE_RUNNING_STATE)
          doc["AudioSrv"]["restarts"] = doc["AudioSrv"].value("restarts", 0) + 1;
      });
    };
  };
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::function<void()> back; // once the retries have failed twice; none: left as it is
    std::string stream_error, retry_error;
    const char* reopened;
  };
  const Case cases[] = {
      {"a new shared format", [] { set_device_member("spk", "sample_rate", 44100); }, nullptr, lost,
       "", "build loopback spk F32 2 44100"},
      {"an exclusive-mode application", [] { set_device_member("spk", "rule", "busy"); },
       [] { set_device_member("spk", "rule", "plays"); }, lost, in_use,
       "build loopback spk F32 2 48000"},
      {"the audio service stopped", audio_service(platform::SERVICE_STOPPED_STATE),
       audio_service(platform::SERVICE_RUNNING_STATE), no_service, no_service,
       "build loopback spk F32 2 48000"},
  };
  track_sessions_ = true;
  for (const Case& c : cases) {
    set_audio("spk",
              json{{"spk", audio_device("Speakers", "F32", 2, 48000, "plays", "tone:1000:0.1")}});
    std::filesystem::remove(sim::machine_root() / "log" / "audio.log");
    {
      std::lock_guard g(mutex_);
      events_.clear();
    }
    on_event([&c](size_t n) {
      if (n == 10)
        c.fail();
    });
    platform::manual_clock_enable(1700000000);
    testing::internal::CaptureStderr();
    spectrum_start(app_);
    if (c.back) {
      // While the device is held, the retries fail and no event comes: the
      // clock moves only by the pauses, two of them past the last event.
      EXPECT_TRUE(eventually([&] {
        const std::vector<Event> ev = events();
        return ev.size() >= 10 && platform::monotonic_ms() >= ev.back().machine_ms + 2 * 2000 + 100;
      })) << c.what;
      c.back();
    }
    const bool reopened =
        eventually([&] { return event_count() > 0 && events().back().loopback_builds == 2; });
    spectrum_stop();
    EXPECT_TRUE(eventually([] { return !SPECTRUM_STARTED.load(); }));
    on_event({});
    const std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStderr());
    platform::manual_clock_disable();
    ASSERT_TRUE(reopened) << c.what;

    ASSERT_GE(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[0], "spectrum stream: " + c.stream_error) << c.what;
    EXPECT_EQ(lines[1], "spectrum: " + c.stream_error) << c.what; // a failure, so the retry pause
    for (size_t i = 2; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], "spectrum: " + c.retry_error) << c.what;
    const std::vector<Event> ev = events();
    size_t first_new = 0;
    while (ev[first_new].loopback_builds < 2)
      ++first_new;
    ASSERT_GE(first_new, 10u) << c.what;
    // A 2 s pause after every failed session, none of which sent an event.
    EXPECT_GE(ev[first_new].machine_ms - ev[first_new - 1].machine_ms, 2000u * (lines.size() - 1))
        << c.what;
    const auto log = log_lines("audio.log");
    EXPECT_EQ(count_lines_starting(log, c.reopened), c.back ? 2u : 1u) << c.what;
  }
}

// Thread hand-over, step by step, with the thread start stood in for.
class SpectrumFlagsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SPECTRUM_RUNNING.exchange(false);
    SPECTRUM_STARTED.exchange(false);
  }
  void TearDown() override { SetUp(); }
  SpectrumThreadStarter counting(bool succeeds) {
    return [this, succeeds](const std::function<void()>&) {
      ++starts_;
      return succeeds;
    };
  }
  std::atomic<int> starts_ = 0;
  platform::AppHandle app_ = std::make_shared<platform::App>();
};

TEST_F(SpectrumFlagsTest, StartsAThreadOnlyWhenNoneExists) {
  spectrum_start_with(app_, counting(true));
  spectrum_start_with(app_, counting(true));
  EXPECT_EQ(starts_, 1);
  spectrum_stop();
  spectrum_start_with(app_, counting(true)); // stopping, not gone: the thread carries on
  EXPECT_EQ(starts_, 1);
  EXPECT_TRUE(SPECTRUM_RUNNING.load());
  EXPECT_TRUE(SPECTRUM_STARTED.load());
}

TEST_F(SpectrumFlagsTest, AThreadThatCannotBeMadeLeavesNoClaim) {
  spectrum_start_with(app_, counting(false));
  EXPECT_FALSE(SPECTRUM_STARTED.load());
  spectrum_start_with(app_, counting(true)); // the next start tries again
  EXPECT_EQ(starts_, 2);
  EXPECT_TRUE(SPECTRUM_STARTED.load());
}

TEST_F(SpectrumFlagsTest, TheThreadLeavesOnlyWhenNoStartCameIn) {
  // No start: the thread ends and leaves the flags idle.
  SPECTRUM_STARTED.exchange(true);
  EXPECT_TRUE(spectrum_thread_leaves());
  EXPECT_FALSE(SPECTRUM_STARTED.load());
  EXPECT_FALSE(SPECTRUM_RUNNING.load());
}

TEST_F(SpectrumFlagsTest, AStartWhileTheThreadLeavesIsNotLost) {
  // The start comes after the thread saw the flag clear but before it cleared
  // SPECTRUM_STARTED: it starts nothing, so the leaving thread must carry on.
  SPECTRUM_STARTED.exchange(true);
  spectrum_start_with(app_, counting(true));
  EXPECT_EQ(starts_, 0);
  EXPECT_FALSE(spectrum_thread_leaves());
  EXPECT_TRUE(SPECTRUM_STARTED.load());
}

TEST_F(SpectrumFlagsTest, AStartAfterTheClearMakesTheOneThread) {
  // The start comes right after the clear: it makes a new thread, and the
  // leaving one ends, so exactly one runs.
  SPECTRUM_STARTED.exchange(true);
  EXPECT_TRUE(spectrum_thread_leaves([&] { spectrum_start_with(app_, counting(true)); }));
  EXPECT_EQ(starts_, 1);
  EXPECT_TRUE(SPECTRUM_STARTED.load());
  EXPECT_TRUE(SPECTRUM_RUNNING.load());
}

// A one-way signal between threads.
struct Signal {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
  void raise() {
    std::lock_guard lock(m);
    set = true;
    cv.notify_all();
  }
  // False when the wait ran out.
  bool wait_for(int ms) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return set; });
  }
};

// A thread start that fails, but only once `meanwhile`, run on a thread of its
// own (`other`, joined by the caller after the start returned), has ended or
// has kept it 300 ms: the moment between a start's claim and its failure, held
// open for what comes in then. A start that rightly waits for this one keeps
// it the whole 300 ms.
SpectrumThreadStarter failing_after(const std::function<void()>& meanwhile,
                                    std::atomic<int>& starts, std::thread& other) {
  return [meanwhile, &starts, &other](const std::function<void()>&) {
    ++starts;
    auto ended = std::make_shared<Signal>();
    other = std::thread([meanwhile, ended] {
      meanwhile();
      ended->raise();
    });
    (void)ended->wait_for(300);
    return false;
  };
}

TEST_F(SpectrumFlagsTest, AFailedThreadCreationNeverLeavesTheSpectrumWantedWithoutAThread) {
  struct Case {
    const char* what;
    // While the creation is under way, with a start that succeeds.
    std::function<void(const platform::AppHandle&, const SpectrumThreadStarter&)> meanwhile;
  };
  const Case cases[] = {
      {"a second start",
       [](const platform::AppHandle& app, const SpectrumThreadStarter& start) {
         spectrum_start_with(app, start);
       }},
      {"a stop and a start",
       [](const platform::AppHandle& app, const SpectrumThreadStarter& start) {
         spectrum_stop();
         spectrum_start_with(app, start);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    starts_ = 0;
    std::thread other;
    spectrum_start_with(app_,
                        failing_after([&] { c.meanwhile(app_, counting(true)); }, starts_, other));
    other.join();
    // The later start waited for the failed one, then made the thread.
    EXPECT_EQ(starts_, 2);
    EXPECT_TRUE(SPECTRUM_RUNNING.load());
    EXPECT_TRUE(SPECTRUM_STARTED.load());
  }
}

TEST_F(SpectrumFlagsTest, ALeavingThreadCarriesOnWhenTheStartThatCameInCouldNotMakeOne) {
  SPECTRUM_STARTED.exchange(true);
  Signal inside, looked;
  std::thread start, other;
  // Right after the clear a start claims the flag, and its thread creation is
  // still under way when the leaving thread looks again; then it fails.
  const bool leaves = spectrum_thread_leaves([&] {
    start = std::thread([&] {
      spectrum_start_with(app_, failing_after(
                                    [&] {
                                      inside.raise();
                                      (void)looked.wait_for(300);
                                    },
                                    starts_, other));
    });
    ASSERT_TRUE(inside.wait_for(30000));
  });
  looked.raise();
  start.join();
  other.join();
  EXPECT_FALSE(leaves) << "no other thread runs, so the leaving one goes on";
  EXPECT_TRUE(SPECTRUM_STARTED.load());
  EXPECT_TRUE(SPECTRUM_RUNNING.load());
}

} // namespace
} // namespace spectrum
