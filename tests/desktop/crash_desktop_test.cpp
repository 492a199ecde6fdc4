// Crashes: a crashed page process comes back, an unclean exit is recorded at
// the next start (a tray quit is not), and the queued crash report reaches
// the collection service's stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "build_settings.hpp"
#include "desktop_fixture.hpp"
#include "desktop_harness.hpp"
#include "https_peer.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

// The web processes serving this test's program: those whose environment names
// its machine folder.
std::vector<int> web_processes(const fs::path& machine) {
  const std::string mark = "AURVIK_MACHINE=" + machine.string();
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (read_text(entry.path() / "comm").rfind("WebKitWebProces", 0) != 0)
      continue;
    const std::string env = read_text(entry.path() / "environ");
    size_t at = 0;
    for (size_t end; (end = env.find('\0', at)) != std::string::npos; at = end + 1)
      if (env.compare(at, end - at, mark) == 0) {
        pids.push_back(std::stoi(name));
        break;
      }
  }
  return pids;
}

TEST_F(DesktopTest, APageWhoseProcessCrashedComesBack) {
  page_crash_expected_ = true;
  start_driver();
  const std::vector<int> before = web_processes(machine_->root());
  ASSERT_EQ(before.size(), 1u);
  const uint64_t commands = probe_->window().value("page_commands", uint64_t(0));
  ASSERT_GT(commands, 0u);
  // Ended from outside, as a crash ends it (its own signal handlers would take
  // a SIGSEGV sent by another process for one of its own faults).
  ASSERT_EQ(::kill(before[0], SIGKILL), 0);
  // A new web process loads the page again, which starts over: its commands come again.
  EXPECT_TRUE(wait_until(
      [&] {
        const json w = probe_->window();
        return w.value("page_restarts", 0) == 1 && w.value("page_commands", uint64_t(0)) > commands;
      },
      60000))
      << probe_->window().dump();
  const std::vector<int> after = web_processes(machine_->root());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(probe_->window()["uri"], "aurvik://localhost/index.html");
}

// The unclean exits diag.json holds; none while it cannot be read.
std::optional<size_t> crashes_recorded(const fs::path& data) {
  const json diag = json_file(data / "diag.json");
  if (!diag.is_object() || !diag.contains("crashes") || !diag["crashes"].is_array())
    return std::nullopt;
  return diag["crashes"].size();
}

size_t crash_events(const json& report) {
  size_t n = 0;
  if (report.contains("ev"))
    for (const auto& e : report["ev"])
      n += e.value("k", "") == "crash";
  return n;
}

TEST_F(DesktopTest, AKilledRunIsRecordedAtTheNextStartAndATrayQuitIsNot) {
  const fs::path flag = data_dir() / "running.flag";
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_until([&] { return fs::exists(flag); }, 10000));
  ASSERT_EQ(crashes_recorded(data_dir()), 0u);

  // Killed outright, the program runs no exit handler: its flag stays.
  ASSERT_EQ(::kill(app_.pid(), SIGKILL), 0);
  ASSERT_EQ(app_.wait(10000), 128 + SIGKILL);
  EXPECT_TRUE(fs::exists(flag));

  // The next start finds it (and the dead run's sockets) and records one unclean exit.
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_until([&] { return crashes_recorded(data_dir()) == 1u; }, 10000))
      << read_text(data_dir() / "diag.json");
  const json report = json_file(data_dir() / "report.json");
  EXPECT_EQ(crash_events(report), 1u) << report.dump();
  EXPECT_TRUE(fs::exists(flag));

  // A quit from the tray is a clean end: no flag, and the start after it adds nothing.
  (void)probe_->ask({{"op", "tray-menu"}, {"id", "quit"}});
  ASSERT_EQ(app_.wait(20000), 0);
  EXPECT_FALSE(fs::exists(flag));
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_until([&] { return fs::exists(flag); }, 10000));
  EXPECT_EQ(crashes_recorded(data_dir()), 1u);
  const json after = json_file(data_dir() / "report.json");
  EXPECT_EQ(crash_events(after), 1u) << after.dump();
}

// The collection service's stand-in, reached by the program's curl.exe through
// the machine's name routes, and the machine's clock running eight times fast.
class CollectionServiceTest : public DesktopTest {
protected:
  static constexpr double TIME_SCALE = 8;
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.time_scale = TIME_SCALE;
    return s;
  }
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped())
      return;
    const std::string host = host_of(build_settings::COLLECT_URL);
    peer_ = std::make_unique<reporttest::HttpsPeer>(std::vector<std::string>{host});
    ASSERT_TRUE(peer_->running()) << "the HTTPS peer did not start";
    sim::reset_machine_cache();
    ASSERT_TRUE(testsupport::edit_state("settings.json", [&](json& settings) {
      settings["routes"][host + ":443"] =
          "127.0.0.1:" + peer_->base_url().substr(peer_->base_url().rfind(':') + 1);
    }));
    env_["CURL_CA_BUNDLE"] = peer_->certificate().string();
  }
  std::unique_ptr<reporttest::HttpsPeer> peer_;
};

TEST_F(CollectionServiceTest, TheUsageThreadDeliversAQueuedCrashReport) {
  // The run before ended without a clean exit, after its install ping, and
  // its last try to send failed: the next try is due 250 s of machine time
  // from now. The watcher's first background run (20 s after the start)
  // sends the queue too when statistics are on, and finds it not yet due; the
  // usage thread's first tick (300 s after the start) is the first to find it
  // due, so the delivery below is that tick's.
  auto reports = [&] {
    size_t n = 0;
    for (const auto& r : peer_->requests())
      n += r["path"] == "/aurvik/report";
    return n;
  };
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "running.flag") << "";
  std::ofstream(data_dir() / "install.json")
      << R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","sent":true})";
  sim::reset_machine_cache();
  const int64_t due = platform::unix_seconds() + 250;
  std::ofstream(data_dir() / "report.json")
      << json({{"ev", json::array()}, {"next_try", due}, {"fails", 1}}).dump();
  peer_->answer(204);
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(
      wait_until([&] { return crash_events(json_file(data_dir() / "report.json")) == 1; }, 10000));
  ASSERT_TRUE(wait_until(
      [&] { return !json_file(data_dir() / "diag.json").value("day", "").empty(); }, 60000))
      << read_text(data_dir() / "diag.json");
  EXPECT_EQ(reports(), 0u) << json(peer_->requests()).dump();
  // The page switches statistics on as it starts (its default); the test
  // makes sure of it, whenever the page's own commands arrive.
  const json on = probe_->ask({{"op", "invoke"}, {"cmd", "diag_stats"}, {"args", {{"on", true}}}})
                      .value_or(json());
  ASSERT_EQ(on, json({{"ok", nullptr}}));

  // The first tick comes 300 s of machine time after the start.
  ASSERT_TRUE(wait_until([&] { return reports() == 1; }, int(300 / TIME_SCALE * 1000) + 60000))
      << read_text(data_dir() / "report.json") << "\n"
      << probe_->ask({{"op", "invoke"}, {"cmd", "report_preview"}, {"args", json::object()}})
             .value_or(json())
             .dump();
  ASSERT_TRUE(wait_until(
      [&] { return json_file(data_dir() / "report.json").value("last_send", 0) > 0; }, 10000));
  const json report = json_file(data_dir() / "report.json");
  EXPECT_EQ(report["ev"], json::array()) << report.dump();
  const json last = json::parse(report.value("last", "null"), nullptr, false);
  EXPECT_EQ(crash_events(last), 1u) << report.dump();
  EXPECT_EQ(report["mins"], 5) << report.dump();
  EXPECT_EQ(report["fails"], 0) << report.dump();
  for (const auto& r : peer_->requests()) {
    const json body = json::parse(r["body"].get<std::string>(), nullptr, false);
    EXPECT_EQ(body.value("v", 0), 1) << r.dump();
    EXPECT_EQ(r["path"] == "/aurvik/report" || r["path"] == "/aurvik/alive", true) << r.dump();
  }
}

} // namespace
