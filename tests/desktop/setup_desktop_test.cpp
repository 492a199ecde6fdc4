// The engine's set-up and the sound watchdog in the real desktop program: the
// set-up overlay's install button on a machine without the engine, and the
// repairs the watchdog asks of the repair task, reaching the page as
// "aurvik-repaired". The machine's clock runs fast, so the fixed waits of the
// set-up and the watchdog (25 s, 20 s cycles, 40 s answers, 600 s between
// repairs) pass in seconds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop_fixture.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/repair_task.hpp"
#include "platform/registry.hpp"
#include "sim_machine.hpp"

namespace {

using namespace desktop_test;

const std::string SPEAKERS = sim::default_devices()[0].id;

// A fresh machine without the engine: the set-up overlay covers the plot.
class EngineMissingTest : public DesktopTest {
protected:
  bool needs_interface() const override { return true; }
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.time_scale = 20; // the set-up's probe and service waits pass quickly
    return s;
  }
};

TEST_F(EngineMissingTest, TheInstallButtonInstallsTheEngineAndTheOverlayGoes) {
  start_driver();
  ASSERT_TRUE(wait_until(
      [&] {
        return driver_->run("const b = document.querySelector('.setup .setup-go');"
                            "if (!b || b.disabled) return false; b.click(); return true;") == true;
      },
      30000));
  // The elevated set-up runs (prompt accepted), then the page asks for the status again.
  EXPECT_TRUE(wait_until(
      [&] { return driver_->run("return document.querySelector('.setup') === null;") == true; },
      120000));
  EXPECT_EQ(attached().size(), 2u);
  EXPECT_TRUE(fs::exists(machine_->c("Program Files/EqualizerAPO/EqualizerAPO.dll")));
}

// The engine on the speakers, the default output, and the repair task
// registered as the set-up registers it.
class WatchdogTest : public DesktopTest {
protected:
  // Fast enough for the watchdog's cycles, slow enough that a busy machine
  // does not make a probe that plays look stalled.
  virtual double scale() const { return 20; }
  bool needs_interface() const override { return true; }
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.engine_installed = true;
    s.time_scale = scale();
    s.devices = sim::default_devices();
    s.devices[0].engine_attached = true;
    return s;
  }
  void register_task(const fs::path& command) {
    testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
    ASSERT_EQ(aurvik::register_repair_task(command.string()), std::optional<bool>(true));
  }
  // The page is up and listening; only then does the sound go wrong, so the
  // watchdog's repair cannot come before the page hears of it.
  void start_listening() {
    start_driver();
    ASSERT_TRUE(skip_first_run_guide());
    record_events({"aurvik-repaired"});
  }
  void set(const std::vector<std::string>& condition) {
    ASSERT_EQ(sim::apply_condition(condition).code, 0);
  }
  json repaired(size_t count, int timeout_ms) {
    wait_until([&] { return recorded("aurvik-repaired").size() >= count; }, timeout_ms);
    return recorded("aurvik-repaired");
  }
  std::string blocked() const { return read_text(machine_->c("ProgramData/Aurvik/blocked.txt")); }
};

// How the default output goes wrong, and what the repair does about it.
struct Trouble {
  const char* rule;  // the device's sound rule from then on
  const char* how;   // the outcome the page hears
  bool engine_stays; // else the device is detached and blocked
};

class WatchdogRepairTest : public WatchdogTest, public ::testing::WithParamInterface<Trouble> {};

TEST_P(WatchdogRepairTest, TheRepairReachesThePage) {
  const Trouble& t = GetParam();
  register_task(program());
  start_listening();
  set({"device", t.rule, SPEAKERS});
  const json seen = repaired(1, 60000);
  ASSERT_EQ(seen.size(), 1u) << seen.dump();
  EXPECT_EQ(seen[0], json({{"how", t.how}, {"device", "Speakers (Realtek(R) Audio)"}}));
  EXPECT_EQ(attached(),
            t.engine_stays ? std::vector<std::string>{SPEAKERS} : std::vector<std::string>{});
  EXPECT_EQ(blocked().find("\n" + SPEAKERS + "\n") != std::string::npos, !t.engine_stays)
      << blocked();
}

INSTANTIATE_TEST_SUITE_P(Troubles, WatchdogRepairTest,
                         ::testing::Values(Trouble{"silent-until-restart", "restart", true},
                                           Trouble{"silent-with-engine", "detach", false}),
                         [](const ::testing::TestParamInfo<Trouble>& info) {
                           return std::string(info.param.how);
                         });

// The device stays silent whatever the task does, so the clock may run faster:
// a stalled probe is what the test wants anyway.
class MuteTaskTest : public WatchdogTest {
protected:
  static constexpr double SCALE = 50;
  double scale() const override { return SCALE; }
};

TEST_F(MuteTaskTest, TaskThatNeverAnswersFailsAndTheNextRepairWaitsItsSpacing) {
  // A task that starts and ends without a word, noting the real time of each start.
  const fs::path runs = work_ / "task-runs";
  const fs::path mute = work_ / "mute-task";
  std::ofstream(mute) << "#!/bin/sh\ndate +%s.%N >> '" << runs.string() << "'\n";
  fs::permissions(mute, fs::perms::owner_all);
  register_task(mute);
  start_listening();
  set({"device", "silent", SPEAKERS});
  json seen = repaired(1, 60000);
  ASSERT_EQ(seen.size(), 1u) << seen.dump();
  EXPECT_EQ(seen[0], json({{"how", "failed"}, {"device", "Speakers (Realtek(R) Audio)"}}));
  seen = repaired(2, 90000);
  ASSERT_EQ(seen.size(), 2u) << "the device stays silent, so the watchdog tries again";
  EXPECT_EQ(seen[1]["how"], "failed");

  // Each repair asked twice (restart, detach). Measured at the task's side,
  // the gaps carry the time each request took to reach it, so the bounds
  // leave room for that: a repair at the next stalled pair would come some
  // 100 s after the first, a detach without the wait at once.
  std::vector<double> starts;
  std::ifstream in(runs);
  for (double t; in >> t;)
    starts.push_back(t);
  ASSERT_GE(starts.size(), 3u);
  EXPECT_GE((starts[2] - starts[0]) * SCALE, 540.0)
      << "the spacing between two repairs' starts, in the machine's seconds";
  // The first repair gave up only after its 40 s waits for an answer.
  EXPECT_GE((starts[1] - starts[0]) * SCALE, 30.0);
}

} // namespace
