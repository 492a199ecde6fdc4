#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diag/check_table.hpp"
#include "diag/diag_clock.hpp"
#include "diag/diag_store.hpp"
#include "diag/diag_watch.hpp"
#include "diag_fixture.hpp"
#include "engine_setup/render_devices.hpp"
#include "https_peer.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "report/report_queue.hpp"
#include "runner_fixture.hpp"
#include "sim_machine.hpp"

namespace {

using aurvik::parse_flag_codes;
using nlohmann::json;

TEST(WatchFlags, OnlyTableCodesOfAnArrayUnderTheKey) {
  json hundred = json::array();
  for (int i = 0; i < 100; ++i)
    hundred.push_back(
        std::string(aurvik::CHECK_TABLE[size_t(i) % aurvik::CHECK_TABLE.size()].code));
  struct Case {
    json doc;
    std::vector<std::string> off;
    std::vector<std::string> live;
  } cases[] = {
      {json::parse(R"({"off":["c01","c01","x99",5,"C01",null],"live":["s65"]})"),
       {"c01", "c01"},
       {"s65"}},
      {json::parse(R"({"live":["s64"]})"), {}, {"s64"}},
      {json::parse(R"({"off":"c01","live":{"s64":1}})"), {}, {}},
      {json::parse(R"(["c01"])"), {}, {}},
      {json::parse("null"), {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_flag_codes(c.doc, "off"), c.off) << c.doc.dump();
    EXPECT_EQ(parse_flag_codes(c.doc, "live"), c.live) << c.doc.dump();
  }
  const auto kept = parse_flag_codes(json{{"off", hundred}}, "off");
  ASSERT_EQ(kept.size(), aurvik::FLAGS_MAX_CODES);
  EXPECT_EQ(kept.back(), std::string(aurvik::CHECK_TABLE[63 % aurvik::CHECK_TABLE.size()].code));
}

TEST(WatchRules, GameIdleAndTheGapSinceTheLastRun) {
  const std::vector<std::string> game{"explorer.exe", "rustclient.exe"};
  const std::vector<std::string> desktop{"explorer.exe", "RustClient.exe.bak"};
  struct Case {
    std::vector<std::string> processes;
    std::optional<uint64_t> idle_ms;
    std::optional<uint64_t> since;
    bool allowed;
  } cases[] = {
      {desktop, 0, std::nullopt, true}, // the first run, busy or not
      {game, 200000, std::nullopt, false},
      {desktop, 120000, 60, true},
      {desktop, 120000, 59, false},
      {desktop, 119999, 60, false}, // not idle yet: the busy gap
      {desktop, 119999, 21600, true},
      {desktop, std::nullopt, 21599, false}, // no idle time known counts as busy
      {desktop, std::nullopt, 21600, true},
      {game, 0, 100000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aurvik::background_run_allowed(c.processes, c.idle_ms, c.since), c.allowed)
        << testing::PrintToString(c.processes) << " idle " << c.idle_ms.value_or(0) << " since "
        << c.since.value_or(0);
}

TEST(WatchRules, CurlGetsExactlyTheEightArguments) {
  EXPECT_EQ(aurvik::diag_flags_curl_args("https://h/aurvik/diag-flags.json"),
            (std::vector<std::string>{"-sSf", "-m", "10", "--max-filesize", "2048", "--proto",
                                      "=https", "https://h/aurvik/diag-flags.json"}));
  EXPECT_TRUE(aurvik::diag_flags_url().ends_with("/aurvik/diag-flags.json"));
  EXPECT_TRUE(aurvik::diag_flags_url().starts_with("https://"));
}

// --- finished days into the report queue -------------------------------------

class WatchReport : public diagtest::DiagTest {};

TEST_F(WatchReport, FinishedDaysBecomeDiagEventsWhileStatisticsAreOn) {
  const std::string store =
      R"({"day":"2026-03-13","counts":{"s65":[1,0,0]},"pending":[["2026-03-11",{"c01":[2,1,0],"c08":[0,0,1]}]],"crashes":[]})";
  write("diag.json", store);
  aurvik::report_finished_days(app); // off: nothing happens
  EXPECT_EQ(read("diag.json"), store);
  EXPECT_FALSE(read("report.json"));

  aurvik::set_statistics(app, true);
  aurvik::report_finished_days(app);
  const auto s = aurvik::load_diag_store(app);
  EXPECT_EQ(s.day, diagtest::START_DAY);
  EXPECT_TRUE(s.pending.empty());
  EXPECT_TRUE(s.counts.empty());
  const auto ev = aurvik::load_report_queue(app).ev;
  ASSERT_EQ(ev.size(), 2u);
  for (auto& e : ev)
    EXPECT_EQ(e.size(), 5u) << e.dump(); // c, day, k and the queue's n, t
  EXPECT_EQ(ev[0]["day"], "2026-03-11");
  EXPECT_EQ(ev[0]["c"].dump(), R"({"c01":[2,1,0],"c08":[0,0,1]})");
  EXPECT_EQ(ev[1]["day"], "2026-03-13");
  EXPECT_EQ(ev[1]["k"], "diag");
  EXPECT_EQ(aurvik::diag_day_event("2026-03-13", {{"s65", {1, 0, 0}}}).dump(),
            R"({"c":{"s65":[1,0,0]},"day":"2026-03-13","k":"diag"})");

  aurvik::report_finished_days(app); // nothing pending: rolled and saved all the same
  EXPECT_EQ(aurvik::load_report_queue(app).ev.size(), 2u);
}

// --- the flags document from a local HTTPS peer -------------------------------

class WatchFetch : public diagtest::DiagTest {
protected:
  void SetUp() override {
    DiagTest::SetUp();
    ASSERT_TRUE(peer.running()) << "the HTTPS peer did not start (python3 and openssl needed)";
    ca = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", peer.certificate().string());
    aurvik::set_diag_flags_url_for_tests(peer.base_url() + "/aurvik/diag-flags.json");
  }
  void TearDown() override {
    aurvik::set_diag_flags_url_for_tests(std::nullopt);
    ca.reset();
    DiagTest::TearDown();
  }
  reporttest::HttpsPeer peer;
  std::unique_ptr<testsupport::ScopedEnv> ca;
};

TEST_F(WatchFetch, ADayAfterTheLastFetchTheDocumentIsFetchedAndStored) {
  const std::string before =
      R"({"day":"","counts":{},"pending":[],"crashes":[],"flags_off":["s50"],"flags_live":["s64"],"flags_at":)";
  struct Case {
    const char* name;
    int64_t age; // seconds since the stored fetch
    int status;  // the peer's answer
    std::string body;
    std::string mode;
    bool fetched;
    std::vector<std::string> off, live;
  } cases[] = {
      {"a day: not yet", 86400, 200, R"({"off":["c01"]})", "reply", false, {"s50"}, {"s64"}},
      {"past a day",
       86401,
       200,
       R"( {"off":["c01","x99"],"live":["s65"]} )",
       "reply",
       true,
       {"c01"},
       {"s65"}},
      {"no off member", 90000, 200, R"({"live":[]})", "reply", true, {}, {}},
      {"an error status", 90000, 404, R"({"off":["c01"]})", "reply", true, {"s50"}, {"s64"}},
      {"not JSON", 90000, 200, R"({"off":["c01"]} trailing)", "reply", true, {"s50"}, {"s64"}},
      {"too large, announced",
       90000,
       200,
       std::string(3000, ' ') + "{}",
       "reply",
       true,
       {"s50"},
       {"s64"}},
      {"too large, chunked",
       90000,
       200,
       std::string(3000, ' ') + "{}",
       "chunked",
       true,
       {"s50"},
       {"s64"}},
      {"stored time ahead of the clock", -500, 200, "{}", "reply", false, {"s50"}, {"s64"}},
  };
  const uint64_t now = aurvik::diag_unix_now();
  for (const auto& c : cases) {
    const size_t requests = peer.requests().size();
    write("diag.json", before + std::to_string(int64_t(now) - c.age) + "}");
    peer.answer(c.status, c.body, c.mode);
    EXPECT_EQ(aurvik::refresh_diag_flags(app), c.fetched) << c.name;
    const auto s = aurvik::load_diag_store(app);
    EXPECT_EQ(peer.requests().size(), requests + (c.fetched ? 1 : 0)) << c.name;
    EXPECT_EQ(s.flags_at, c.fetched ? now : uint64_t(int64_t(now) - c.age)) << c.name;
    EXPECT_EQ(s.flags_off, c.off) << c.name;
    EXPECT_EQ(s.flags_live, c.live) << c.name;
  }
  const auto last = peer.requests().back();
  EXPECT_EQ(last["method"], "GET");
  EXPECT_EQ(last["path"], "/aurvik/diag-flags.json");
}

TEST_F(WatchFetch, CurlThatCannotStartChangesNothing) {
  const std::string store = R"({"day":"","counts":{},"pending":[],"crashes":[]})";
  write("diag.json", store);
  testsupport::force_fault("start_process:curl.exe", 2);
  EXPECT_FALSE(aurvik::refresh_diag_flags(app));
  EXPECT_EQ(read("diag.json"), store);
  EXPECT_TRUE(peer.requests().empty());
}

// --- the thread on a machine whose clock runs ten times faster ----------------

struct Event {
  uint64_t at; // the machine's monotonic milliseconds
  std::string payload;
};

class WatchLoop : public diagtest::RunnerTest {
protected:
  double time_scale() const override { return 10.0; }
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped())
      return;
    app->set_event_sink([this](const std::string& name, const std::string& payload) {
      std::lock_guard g(mutex);
      if (name == "aurvik-diag")
        events.push_back({platform::monotonic_ms(), payload});
      return true;
    });
    fake_child("printf 'start c01\\ndone c01 1 null\\ngood {\"d\":[],\"e\":null}\\nend\\n'");
    // The flags were fetched just now, so no pass starts curl unless a test
    // wants it; should one, nothing answers at this address.
    aurvik::set_diag_flags_url_for_tests("https://127.0.0.1:1/aurvik/diag-flags.json");
    write_store(R"({"day":"","counts":{},"pending":[],"crashes":[],"flags_at":)" +
                std::to_string(aurvik::diag_unix_now()) + "}");
  }
  void TearDown() override {
    stop_watcher();
    aurvik::set_diag_flags_url_for_tests(std::nullopt);
    RunnerTest::TearDown();
  }
  void start_watcher() {
    started_at = platform::monotonic_ms();
    watcher = std::thread([this] {
      aurvik::diag_watch_until(app, [this] {
        std::lock_guard g(mutex);
        ++passes;
        return stopping;
      });
    });
  }
  void stop_watcher() {
    {
      std::lock_guard g(mutex);
      stopping = true;
    }
    if (watcher.joinable())
      watcher.join();
  }
  std::vector<Event> seen() {
    std::lock_guard g(mutex);
    return events;
  }
  int passes_done() {
    std::lock_guard g(mutex);
    return passes;
  }
  // Waits on the machine's clock until `count` events have come, at most `limit_ms`.
  bool wait_for_events(size_t count, uint64_t limit_ms) {
    const uint64_t end = platform::monotonic_ms() + limit_ms;
    while (seen().size() < count) {
      if (platform::monotonic_ms() >= end)
        return false;
      platform::sleep_ms(200);
    }
    return true;
  }

  std::mutex mutex;
  std::vector<Event> events;
  int passes = 0;
  bool stopping = false;
  std::thread watcher;
  uint64_t started_at = 0;
};

TEST_F(WatchLoop, FirstRunComesTwentySecondsAfterTheStart) {
  start_watcher();
  ASSERT_TRUE(wait_for_events(1, 200000));
  const auto ev = seen();
  EXPECT_GE(ev[0].at - started_at, aurvik::WATCH_START_DELAY_SECS * 1000);
  EXPECT_LE(ev[0].at - started_at, aurvik::WATCH_START_DELAY_SECS * 1000 + 20000);
  const auto result = json::parse(ev[0].payload);
  EXPECT_EQ(result["checks"], 1);
  EXPECT_EQ(result["findings"], json::array());
}

// curl and the peer work in real time: a slower clock leaves them room.
class WatchLoopSlowClock : public WatchLoop {
protected:
  double time_scale() const override { return 5.0; }
};

TEST_F(WatchLoopSlowClock, WhileTheGameRunsNoRunButTheFlagsOnceADay) {
  reporttest::HttpsPeer peer;
  ASSERT_TRUE(peer.running());
  testsupport::ScopedEnv ca("CURL_CA_BUNDLE", peer.certificate().string());
  aurvik::set_diag_flags_url_for_tests(peer.base_url() + "/aurvik/diag-flags.json");
  peer.answer(200, R"({"off":["s50"],"live":[]})");
  write_store(R"({"day":"","counts":{},"pending":[],"crashes":[]})");
  ASSERT_EQ(sim::apply_condition({"process", "running", "rustclient.exe"}).code, 0);
  start_watcher();
  while (passes_done() < 2)
    platform::sleep_ms(1000);
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(stored().flags_off, std::vector<std::string>{"s50"});
}

TEST_F(WatchLoop, DeviceChangeWhileIdleRunsAfterTheSettleTime) {
  ASSERT_EQ(sim::apply_condition({"idle", "200000"}).code, 0);
  start_watcher();
  ASSERT_TRUE(wait_for_events(1, 200000));
  // Past the idle gap since that run, a playback device changes.
  platform::sleep_ms((aurvik::IDLE_RUN_GAP_SECS + 10) * 1000);
  EXPECT_EQ(seen().size(), 1u); // nothing is due yet without a change
  const uint64_t changed_at = platform::monotonic_ms();
  {
    sim::SetupScope setup;
    auto key =
        platform::reg::create_key(platform::reg::Hive::LocalMachine,
                                  std::string(aurvik::RENDER_ROOT) + "\\{0.0.0.00000000}.{new}",
                                  platform::reg::KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key);
    ASSERT_TRUE(platform::reg::set_dword(*key, "DeviceState", 1));
  }
  ASSERT_TRUE(wait_for_events(2, 200000));
  const uint64_t after = seen()[1].at - changed_at;
  EXPECT_GE(after, aurvik::SETTLE_SECS * 1000);
  EXPECT_LE(after, aurvik::SETTLE_SECS * 1000 + 20000);
}

} // namespace
