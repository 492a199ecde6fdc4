// The sender end to end: the real curl.exe stand-in of the simulated machine
// posts to a local HTTPS peer, which opens what it receives with the test key.
#include <gtest/gtest.h>

#include <thread>

#include "common/files.hpp"
#include "common/json_strict.hpp"
#include "envelope_opener.hpp"
#include "https_peer.hpp"
#include "machine_fixture.hpp"
#include "platform/file_io.hpp"
#include "platform/time.hpp"
#include "report/collection_service.hpp"
#include "report/curl_post.hpp"
#include "report/report_preview.hpp"
#include "report/report_sender.hpp"
#include "report/statistics_switch.hpp"
#include "report_test_app.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace aurvik {
namespace {

constexpr int64_t NOW = 1760000000;
constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ReportSenderTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(peer.running()) << "the HTTPS peer did not start (python3 and openssl needed)";
    ca = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", peer.certificate().string());
    set_collection_service_for_tests(
        CollectionService{peer.base_url(), reporttest::test_public_key()});
    platform::manual_clock_enable(NOW);
    app = reporttest::make_app();
    state = std::make_shared<StatisticsSwitch>();
    state->on = true;
    app->manage(state);
    fs::create_directories(reporttest::data_path(""));
    write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  }
  void TearDown() override {
    platform::manual_clock_disable();
    set_collection_service_for_tests(std::nullopt);
    ca.reset();
    MachineTest::TearDown();
  }

  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::write_whole_file(reporttest::data_path(name), text));
  }
  std::string report_text() {
    return common::read_file(reporttest::data_path("report.json")).value_or("<missing>");
  }
  // A queue of `count` events, due now.
  Queue queue_events(size_t count) {
    Queue q;
    for (size_t i = 0; i < count; ++i)
      push_report_event(q, json{{"k", "fix"}, {"id", "c0" + std::to_string(i % 10)}});
    save_report_queue(app, q);
    return q;
  }
  // The payloads the peer received, opened with the recipient's key.
  std::vector<json> received() {
    std::vector<json> out;
    for (const auto& r : peer.requests()) {
      auto text =
          reporttest::open_envelope(r["body"].get<std::string>(), reporttest::test_private_key());
      out.push_back(text ? json::parse(*text) : json("<does not open>"));
    }
    return out;
  }
  void advance_to(uint64_t unix_seconds) {
    platform::manual_clock_advance_ms((unix_seconds - uint64_t(platform::unix_seconds())) * 1000);
  }

  reporttest::HttpsPeer peer;
  std::unique_ptr<testsupport::ScopedEnv> ca;
  platform::AppHandle app;
  std::shared_ptr<StatisticsSwitch> state;
};

TEST_F(ReportSenderTest, DeliversOneSealedPostAndRecordsIt) {
  Queue q = queue_events(2);
  q.pass = "p1";
  save_report_queue(app, q);
  peer.answer(200, "{\"pass\":\"p2-next\"}");
  send_report(app);

  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/aurvik/report");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  const json want = {{"ev", q.ev},   {"id", ID}, {"kid", 1},
                     {"pass", "p1"}, {"s", 2},   {"ver", "1.8.0"}};
  auto text = reporttest::open_envelope(requests[0]["body"].get<std::string>(),
                                        reporttest::test_private_key());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, common::dump_compact(want));

  Queue after = load_report_queue(app);
  EXPECT_TRUE(after.ev.empty());
  EXPECT_EQ(after.last, common::dump_pretty(want));
  EXPECT_EQ(after.last_send, uint64_t(NOW));
  EXPECT_EQ(after.fails, 0u);
  EXPECT_EQ(after.next_try, 0u);
  EXPECT_EQ(after.pass, "p2-next");
  EXPECT_NE(report_text().find("\"ev\":[],"), std::string::npos);

  json preview = report_preview(app);
  EXPECT_EQ(preview["last"], want);
  EXPECT_EQ(preview["next"]["ev"], json::array());
  EXPECT_EQ(preview["next"]["pass"], "p2-next");
  EXPECT_EQ(preview["on"], true);

  // The machine's curl.exe was run with exactly the request's arguments.
  auto log = common::read_file(root() / "log" / "tools.log").value_or("");
  auto line = json::parse(log.substr(0, log.find('\n')));
  EXPECT_EQ(line["tool"], "curl.exe");
  EXPECT_EQ(line["argv"], json(sealed_post_args(peer.base_url() + "/aurvik/report")));
}

TEST_F(ReportSenderTest, ThreeClientErrorsDropTheEvents) {
  queue_events(3);
  peer.answer(404, "{\"pass\":\"never\"}");
  const uint64_t waits[] = {1800, 3600};
  for (int attempt = 0; attempt < 2; ++attempt) {
    send_report(app);
    Queue q = load_report_queue(app);
    EXPECT_EQ(q.ev.size(), 3u);
    EXPECT_EQ(q.fails, uint32_t(attempt + 1));
    EXPECT_EQ(q.next_try, uint64_t(platform::unix_seconds()) + waits[attempt]);
    send_report(app); // not due before next_try
    advance_to(q.next_try);
  }
  send_report(app);
  Queue q = load_report_queue(app);
  EXPECT_TRUE(q.ev.empty());
  EXPECT_EQ(q.fails, 0u);
  EXPECT_EQ(q.next_try, uint64_t(platform::unix_seconds()) + 86400);
  EXPECT_EQ(q.last_send, 0u);
  EXPECT_EQ(q.last, std::nullopt);
  EXPECT_EQ(q.pass, std::nullopt);
  EXPECT_EQ(peer.requests().size(), 3u);
}

TEST_F(ReportSenderTest, ServerErrorsBackOffUpToADay) {
  queue_events(1);
  peer.answer(500);
  for (uint64_t wait : {1800, 3600, 7200}) {
    send_report(app);
    Queue q = load_report_queue(app);
    EXPECT_EQ(q.next_try, uint64_t(platform::unix_seconds()) + wait);
    EXPECT_EQ(q.ev.size(), 1u);
    advance_to(q.next_try);
  }
  Queue q = load_report_queue(app);
  q.fails = 6;
  save_report_queue(app, q);
  send_report(app);
  q = load_report_queue(app);
  EXPECT_EQ(q.fails, 7u);
  EXPECT_EQ(q.next_try, uint64_t(platform::unix_seconds()) + 86400);
  EXPECT_EQ(peer.requests().size(), 4u);
}

TEST_F(ReportSenderTest, EventQueuedDuringTheSendIsKept) {
  Queue q = queue_events(2);
  peer.answer(200, "", "hold");
  std::thread sender([&] { send_report(app); });
  ASSERT_TRUE(peer.wait_for_requests(1, 15s));
  send_report(app); // a second sender meanwhile does nothing
  update_report_queue(app, [](Queue& queue) { push_report_event(queue, json{{"k", "crash"}}); });
  peer.release();
  sender.join();

  EXPECT_EQ(peer.requests().size(), 1u);
  Queue after = load_report_queue(app);
  ASSERT_EQ(after.ev.size(), 1u);
  EXPECT_EQ(after.ev[0]["k"], "crash");
  EXPECT_EQ(json::parse(*after.last)["ev"], json(q.ev));
}

TEST_F(ReportSenderTest, FailedRequestsKeepTheEventsAndBackOff) {
  const std::string big(5000, 'x');
  struct Case {
    const char* what;
    int status;
    std::string body;
    const char* mode;
  };
  const Case cases[] = {
      {"reply larger than the cap, announced", 200, big, "reply"},
      {"reply larger than the cap, chunked", 200, big, "chunked"},
      {"peer closes without a reply", 200, "", "close"},
      {"peer answers garbage", 200, "", "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue q = queue_events(4);
    peer.answer(c.status, c.body, c.mode);
    const size_t before = peer.requests().size();
    send_report(app);
    EXPECT_EQ(peer.requests().size(), before + 1);
    Queue after = load_report_queue(app);
    EXPECT_EQ(after.ev, q.ev);
    EXPECT_EQ(after.fails, 1u);
    EXPECT_EQ(after.next_try, uint64_t(NOW) + 1800);
    EXPECT_EQ(after.last, std::nullopt);
  }
}

TEST_F(ReportSenderTest, ReplyAtTheCapIsAccepted) {
  queue_events(1);
  peer.answer(200, std::string(4096, 'y'), "chunked");
  send_report(app);
  Queue after = load_report_queue(app);
  EXPECT_TRUE(after.ev.empty());
  EXPECT_EQ(after.fails, 0u);
}

TEST_F(ReportSenderTest, HangingPeerIsAFailedSend) {
  // curl gives up after its 20 s limit.
  Queue q = queue_events(1);
  peer.answer(200, "", "hang");
  send_report(app);
  Queue after = load_report_queue(app);
  EXPECT_EQ(after.ev, q.ev);
  EXPECT_EQ(after.fails, 1u);
  EXPECT_EQ(after.next_try, uint64_t(NOW) + 1800);
}

TEST_F(ReportSenderTest, NothingIsSentOrWrittenWhenNotAllowedOrNotDue) {
  struct Case {
    const char* what;
    std::function<void(Queue&)> shape;
  };
  const Case cases[] = {
      {"switch off", [&](Queue&) { state->on = false; }},
      {"empty queue", [](Queue& q) { q.ev.clear(); }},
      {"next try ahead", [](Queue& q) { q.next_try = NOW + 1; }},
      {"49 events an hour after the last delivery",
       [](Queue& q) {
         q.ev.resize(49, json{{"k", "fix"}});
         q.last_send = NOW - 3600;
       }},
      {"no install id", [&](Queue&) { fs::remove(reporttest::data_path("install.json")); }},
      {"install id of 35 bytes",
       [&](Queue&) { write("install.json", "{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950\"}"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state->on = true;
    write("install.json", std::string("{\"id\":\"") + ID + "\"}");
    Queue q = queue_events(200);
    q.fails = 1;
    c.shape(q);
    save_report_queue(app, q);
    const std::string before = report_text();
    send_report(app);
    EXPECT_EQ(report_text(), before);
  }
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_FALSE(fs::exists(root() / "log" / "tools.log"));
}

TEST_F(ReportSenderTest, CorruptQueueNeverCrashesOrBlocksNewEvents) {
  write("report.json", "{\"ev\":[{\"k\":\"fix\"}],\"fails\":-3}");
  send_report(app); // reads as the empty default: nothing due
  EXPECT_TRUE(peer.requests().empty());
  update_report_queue(app, [](Queue& q) { push_report_event(q, json{{"k", "crash"}}); });
  peer.answer(204);
  send_report(app);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0]["ev"][0]["k"], "crash");
  EXPECT_TRUE(load_report_queue(app).ev.empty());
}

TEST_F(ReportSenderTest, MissingCurlIsOneFailure) {
  fs::remove(c("Windows/System32/curl.exe"));
  queue_events(1);
  send_report(app);
  Queue q = load_report_queue(app);
  EXPECT_EQ(q.ev.size(), 1u);
  EXPECT_EQ(q.fails, 1u);
  EXPECT_EQ(q.next_try, uint64_t(NOW) + 1800);
}

TEST_F(ReportSenderTest, NoConnectionIsOneFailure) {
  // Nothing listens on the port any more: curl prints 000.
  set_collection_service_for_tests(
      CollectionService{"https://127.0.0.1:1", reporttest::test_public_key()});
  queue_events(1);
  send_report(app);
  Queue q = load_report_queue(app);
  EXPECT_EQ(q.ev.size(), 1u);
  EXPECT_EQ(q.fails, 1u);
}

} // namespace
} // namespace aurvik
