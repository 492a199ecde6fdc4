// The sound watchdog's cycle on a manual clock, against the simulated
// machine's device rules and a repair task that answers at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine_setup/sound_watchdog.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;

namespace {

struct Event {
  std::string name, payload;
};

using testsupport::read_text;

class Watchdog : public testsupport::MachineTest {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s = MachineTest::scenario();
    s.engine_installed = true;
    s.devices = sim::default_devices();
    s.devices[0].engine_attached = true; // the speakers, the default output
    s.devices[0].audio_rule = "silent-with-engine";
    return s;
  }
  void SetUp() override {
    MachineTest::SetUp();
    // Before any real Unix time, so that a task's answer is never older than the request.
    platform::manual_clock_enable(1000000);
    app_ = std::make_shared<platform::App>();
    app_->set_event_sink([this](const std::string& e, const std::string& p) {
      events_.push_back({e, p});
      return true;
    });
  }
  void TearDown() override {
    platform::manual_clock_disable();
    MachineTest::TearDown();
  }
  fs::path data(const char* name) const { return c("ProgramData/Aurvik") / name; }
  // A repair task that answers "ok" before schtasks.exe returns; with `fix`
  // its restart makes the stalled device play again. As the repair run, it
  // reads the request only as a plain file of one name, and takes anything
  // else there for no request, a restart; what stands there it leaves.
  void install_task(bool fix) const {
    fs::create_directories(data("").parent_path());
    const fs::path tool = c("Windows/System32/schtasks.exe");
    fs::remove(tool);
    std::ofstream(tool)
        << "#!/bin/sh\n"
           "d=\"$AURVIK_MACHINE/C/ProgramData/Aurvik\"\n"
           "r=\"$d/repair.req\"\n"
           "a=restart\n"
           "if [ -f \"$r\" ] && [ ! -L \"$r\" ] && [ \"$(stat -c %h \"$r\")\" = 1 ]; then\n"
           "  a=$(head -n1 \"$r\"); rm -f \"$r\"\n"
           "fi\n"
           "echo \"$a\" >> \"$d/asked\"\n"
        << (fix ? "sed -i 's/silent-with-engine/plays/' \"$AURVIK_MACHINE/audio.json\"\n" : "")
        << "printf '%s\\nok\\n%s\\n' \"$a\" \"$(date +%s)\" > \"$d/repair.done\"\n";
    fs::permissions(tool, fs::perms::owner_all);
  }
  // One cycle as the thread runs it: its wait, then the check.
  bool cycle(aurvik::SoundWatchdog& w) {
    platform::sleep_ms(aurvik::WATCHDOG_CYCLE_MS);
    return w.check();
  }
  platform::AppHandle app_;
  std::vector<Event> events_;
};

TEST_F(Watchdog, RestartThatBringsTheSoundBackIsTheOutcome) {
  install_task(true);
  aurvik::SoundWatchdog w(app_);
  EXPECT_FALSE(cycle(w));
  EXPECT_EQ(w.stalled(), 1u);
  EXPECT_TRUE(cycle(w)) << "the second stalled probe in a row";
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].name, "aurvik-repaired");
  EXPECT_EQ(events_[0].payload, R"j({"how":"restart","device":"Speakers (Realtek(R) Audio)"})j");
  EXPECT_EQ(read_text(data("asked")), "restart\n") << "no detach was asked for";
  EXPECT_EQ(w.stalled(), 0u);
}

TEST_F(Watchdog, DeviceThatStaysSilentFailsAndIsRepairedAgainOnlyAfterTheSpacing) {
  install_task(false);
  aurvik::SoundWatchdog w(app_);
  cycle(w);
  const uint64_t started = platform::monotonic_ms();
  ASSERT_TRUE(cycle(w));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].payload, R"j({"how":"failed","device":"Speakers (Realtek(R) Audio)"})j");
  EXPECT_EQ(read_text(data("asked")), "restart\ndetach\n");
  uint64_t second = 0;
  for (int i = 0; i < 60 && !second; ++i)
    if (cycle(w))
      second = platform::monotonic_ms();
  ASSERT_NE(second, 0u);
  EXPECT_GE(second - started, aurvik::WATCHDOG_REPAIR_SPACING_S * 1000);
  EXPECT_LT(second - started, aurvik::WATCHDOG_REPAIR_SPACING_S * 1000 + 3 * 60000)
      << "at the first stalled probe after the spacing";
  EXPECT_EQ(events_.size(), 2u);
}

TEST_F(Watchdog, NoTaskToStartMeansFailedAtOnceWithTheRequestRemoved) {
  fs::create_directories(data("").parent_path());
  fs::remove(c("Windows/System32/schtasks.exe"));
  aurvik::SoundWatchdog w(app_);
  cycle(w);
  ASSERT_TRUE(cycle(w));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].payload, R"j({"how":"failed","device":"Speakers (Realtek(R) Audio)"})j");
  EXPECT_FALSE(fs::exists(data("repair.req")));
}

TEST_F(Watchdog, OnlyTheDefaultOutputCarryingTheEngineIsCounted) {
  install_task(true);
  // The engine sits on the headphones only; the default output stalls anyway.
  testsupport::edit_state("audio.json", [](sim::json& doc) {
    doc["devices"][sim::default_devices()[0].id]["rule"] = "silent";
  });
  {
    sim::SetupScope scope;
    auto fx = platform::reg::open_key(
        platform::reg::Hive::LocalMachine,
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\" +
            sim::default_devices()[0].id + "\\FxProperties",
        platform::reg::KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(fx);
    ASSERT_TRUE(platform::reg::delete_tree(*fx, ""));
    auto other = platform::reg::create_key(
        platform::reg::Hive::LocalMachine,
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\" +
            sim::default_devices()[1].id + "\\FxProperties",
        platform::reg::KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(other);
    ASSERT_TRUE(platform::reg::set_text(*other, "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},1",
                                        "{EACD2258-FCAC-4FF4-B36D-419E924A6D79}"));
  }
  aurvik::SoundWatchdog w(app_);
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(cycle(w));
  EXPECT_EQ(w.stalled(), 0u);
  EXPECT_TRUE(events_.empty());
}

// What another user of the machine can leave at the request's name in the
// shared folder, before the watchdog writes it.
TEST_F(Watchdog, TheRequestIsWrittenOnlyAsAPlainFileOfItsOwnName) {
  install_task(false);
  const std::string secret = "secret line of another file\n";
  const fs::path outside = root() / "outside.txt";
  const fs::path backup = c("Users/player/AppData/Roaming/pro.pelloran.aurvik/backup.json");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  // The task is started in every case: it reads a restart from what it may
  // read, and nothing from a name it refuses, a restart too.
  const Case cases[] = {
      {"a link to a file outside", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
      {"a second name of the user's backup.json",
       [&](const fs::path& p) { fs::create_hard_link(backup, p); }},
      {"a pipe nobody reads", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"an older, longer request",
       [&](const fs::path& p) {
         std::ofstream(p, std::ios::binary) << "detach\nAn Older Device With A Longer Name\n";
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::error_code ec;
    fs::remove(data("repair.req"), ec);
    fs::remove(data("asked"), ec);
    fs::create_directories(backup.parent_path());
    std::ofstream(outside, std::ios::binary) << secret;
    std::ofstream(backup, std::ios::binary) << secret;
    k.plant(data("repair.req"));

    // Should the write wait on the pipe, a reader comes after a while so that
    // the test ends; whatever reached the pipe is kept.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::string through_pipe;
    std::thread reader([&] {
      std::unique_lock lock(m);
      if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return returned; }))
        return;
      lock.unlock();
      const int fd = ::open(data("repair.req").c_str(), O_RDONLY | O_NONBLOCK);
      if (fd < 0)
        return;
      ::unlink(data("repair.req").c_str());
      for (int i = 0; i < 50; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
          continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
          through_pipe.append(buf, size_t(n));
        else if (!through_pipe.empty())
          break;
      }
      ::close(fd);
    });
    const bool ok = aurvik::request_repair("restart", "Speakers (Realtek(R) Audio)");
    {
      std::lock_guard lock(m);
      returned = true;
    }
    cv.notify_one();
    reader.join();

    EXPECT_TRUE(ok);
    EXPECT_EQ(through_pipe, "");
    EXPECT_EQ(read_text(outside), secret);
    EXPECT_EQ(read_text(backup), secret);
    EXPECT_EQ(read_text(data("asked")), "restart\n");
  }
}

// A name planted at repair.req does not turn the repair off: over the
// machine's 600 s spacing and past it, every request still starts the task,
// and the refusal is said once, not at every request.
TEST_F(Watchdog, APlantedRequestNameStillStartsTheRepairAndIsSaidOnce) {
  install_task(false);
  const fs::path outside = root() / "outside.txt";
  std::ofstream(outside, std::ios::binary) << "another file\n";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    const char* why;
  };
  const Case cases[] = {
      {"a link", [&](const fs::path& p) { fs::create_symlink(outside, p); }, "it is a link"},
      {"a pipe", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is not a plain file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::error_code ec;
    fs::remove(data("repair.req"), ec);
    // A request written as it should be, so that what follows is this
    // plant's own first refusal.
    ASSERT_TRUE(aurvik::request_repair("restart", "Speakers (Realtek(R) Audio)"));
    fs::remove(data("asked"), ec);
    events_.clear();
    k.plant(data("repair.req"));

    testing::internal::CaptureStderr();
    aurvik::SoundWatchdog w(app_);
    const uint64_t started = platform::monotonic_ms();
    for (int i = 0; i < 60 && events_.size() < 2; ++i)
      cycle(w);
    const std::string said = testing::internal::GetCapturedStderr();

    ASSERT_EQ(events_.size(), 2u) << "two repairs, as without the plant";
    EXPECT_GE(platform::monotonic_ms() - started, aurvik::WATCHDOG_REPAIR_SPACING_S * 1000);
    // Restart, then detach, in each: the task was started for all four.
    EXPECT_EQ(read_text(data("asked")), "restart\nrestart\nrestart\nrestart\n");
    const std::string line = std::string("repair.req refused: ") + k.why;
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("repair.req refused", at + 1), std::string::npos) << said;
    fs::remove(data("repair.req"), ec);
  }
}

} // namespace
