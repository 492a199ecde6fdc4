// The sender's decisions without a network: the due test, reading curl's
// output, the outcome table, the pass rule and the payload.
#include <gtest/gtest.h>

#include <fstream>

#include "common/files.hpp"
#include "common/json_strict.hpp"
#include "machine_fixture.hpp"
#include "platform/file_io.hpp"
#include "report/curl_post.hpp"
#include "report/report_preview.hpp"
#include "report/report_sender.hpp"
#include "report/statistics_switch.hpp"
#include "report_test_app.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace aurvik {
namespace {

constexpr uint64_t NOW = 1760000000;

Queue with_events(size_t count) {
  Queue q;
  for (size_t i = 0; i < count; ++i)
    q.ev.push_back(json{{"k", "fix"}, {"i", i}});
  return q;
}

TEST(ReportDue, Table) {
  struct Case {
    const char* what;
    size_t events;
    uint64_t next_try, last_send;
    bool due;
  };
  const Case cases[] = {
      {"empty queue", 0, 0, 0, false},
      {"never delivered", 1, 0, 0, true},
      {"49 events an hour after the last delivery", 49, 0, NOW - 3600, false},
      {"50 events an hour after the last delivery", 50, 0, NOW - 3600, true},
      {"a day after the last delivery", 1, 0, NOW - 86400, true},
      {"a second short of a day", 1, 0, NOW - 86399, false},
      {"next try one second ahead", 200, NOW + 1, 0, false},
      {"next try now", 1, NOW, 0, true},
      {"last delivery in the future", 1, 0, NOW + 500, false},
      {"last delivery in the future, full batch", 50, 0, NOW + 500, true},
  };
  for (const auto& c : cases) {
    Queue q = with_events(c.events);
    q.next_try = c.next_try;
    q.last_send = c.last_send;
    EXPECT_EQ(report_due(q, NOW), c.due) << c.what;
  }
}

TEST(CurlOutput, StatusAfterTheLastLineFeed) {
  struct Case {
    std::string output;
    std::optional<uint16_t> status;
    std::string body;
  };
  const Case cases[] = {
      {"\n204", 204, ""},
      {"{\"pass\":\"x\"}\n200", 200, "{\"pass\":\"x\"}"},
      {"line one\nline two\n404", 404, "line one\nline two"},
      {"\n \t200\r ", 200, ""},
      {"\n200\n", std::nullopt, "\n200"}, // the code must follow the last line feed
      {"\n\xc2\xa0"
       "200\xe3\x80\x80",
       200, ""}, // Unicode white space around the code
      {"\n+200", 200, ""},
      {"\n000", 0, ""},
      {"\n65535", 65535, ""},
      {"\n65536", std::nullopt, ""},
      {"\n+", std::nullopt, ""},
      {"\n-", std::nullopt, ""},
      {"\n-200", std::nullopt, ""},
      {"\n2 00", std::nullopt, ""},
      {"\n20x", std::nullopt, ""},
      {"\n", std::nullopt, ""},
      {"200", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"\xff\xfe\n200", 200, "\xef\xbf\xbd\xef\xbf\xbd"}, // invalid bytes replaced
      // A space written in too many bytes is not UTF-8, so not white space.
      {"\n200\xc0\xa0", std::nullopt, ""},
      {"\n\xe0\x80\xa0"
       "200",
       std::nullopt, ""},
      {"\n200\x80", std::nullopt, ""}, // a stray continuation byte
      {"\n\xe1\x9a\x80\xc2\x85"
       "200\xe2\x80\xa8\xe2\x80\xaf",
       200, ""},                               // U+1680, U+0085 / U+2028, U+202F
      {"\n200\xe2\x80\x8b", std::nullopt, ""}, // U+200B is no white space
  };
  for (const auto& c : cases) {
    auto got = read_curl_output(c.output);
    EXPECT_EQ(got.has_value(), c.status.has_value()) << ::testing::PrintToString(c.output);
    if (got && c.status) {
      EXPECT_EQ(got->status, *c.status);
      EXPECT_EQ(got->body, c.body);
    }
  }
}

TEST(CurlOutput, ArgumentsOfASealedPost) {
  EXPECT_EQ(sealed_post_args("https://collect.example/aurvik/report"),
            (std::vector<std::string>{"-sS", "-m", "20", "--max-filesize", "4096", "--proto",
                                      "=https", "-w", "\n%{http_code}", "-X", "POST", "-H",
                                      "Content-Type: application/json", "--data-binary", "@-",
                                      "https://collect.example/aurvik/report"}));
}

TEST(ReportOutcome, Table) {
  struct Case {
    const char* what;
    std::optional<uint16_t> status;
    uint32_t fails_before;
    bool events_gone;
    uint32_t fails_after;
    uint64_t next_try; // relative to NOW, 0 for none
    bool delivered;
  };
  const uint32_t MAX32 = 4294967295u;
  const Case cases[] = {
      {"200", 200, 3, true, 0, 0, true},
      {"204", 204, 0, true, 0, 0, true},
      {"299", 299, 0, true, 0, 0, true},
      {"404 first", 404, 0, false, 1, 1800, false},
      {"404 second", 404, 1, false, 2, 3600, false},
      {"404 third drops", 404, 2, true, 0, 86400, false},
      {"400 after many", 400, 9, true, 0, 86400, false},
      {"500 first", 500, 0, false, 1, 1800, false},
      {"500 third", 500, 2, false, 3, 7200, false},
      {"500 sixth", 500, 5, false, 6, 57600, false},
      {"500 seventh", 500, 6, false, 7, 86400, false},
      {"500 at the largest count", 500, MAX32, false, MAX32, 86400, false},
      {"no connection (000)", 0, 0, false, 1, 1800, false},
      {"1xx", 101, 0, false, 1, 1800, false},
      {"3xx", 302, 2, false, 3, 7200, false},
      {"300", 300, 0, false, 1, 1800, false},
      {"failed request", std::nullopt, 4, false, 5, 28800, false},
  };
  const json payload = {{"ev", json::array()}, {"id", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue sent = with_events(2);
    sent.fails = c.fails_before;
    sent.next_try = 5;
    sent.last_send = 7;
    sent.pass = "old";
    sent.last = "{}";
    Queue queue = sent;
    record_report_outcome(queue, sent, payload, {c.status, ""}, NOW);
    EXPECT_EQ(queue.ev.empty(), c.events_gone);
    EXPECT_EQ(queue.fails, c.fails_after);
    EXPECT_EQ(queue.next_try, c.next_try ? NOW + c.next_try : 0);
    EXPECT_EQ(queue.last_send, c.delivered ? NOW : 7u);
    EXPECT_EQ(queue.last, c.delivered ? common::dump_pretty(payload) : "{}");
    EXPECT_EQ(queue.pass, "old");
  }
}

TEST(ReportOutcome, PassRule) {
  const std::string p64(64, 'a');
  struct Case {
    std::string body;
    std::optional<std::string> pass;
  };
  const Case cases[] = {
      {"{\"pass\":\"Ab-_09\"}", "Ab-_09"},
      {" {\"pass\":\"" + p64 + "\",\"other\":1}\n", p64},
      {"{\"pass\":\"\"}", ""},
      {"{\"pass\":\"a b\"}", "old"},
      {"{\"pass\":\"" + p64 + "a\"}", "old"},
      {"{\"pass\":\"caf\xc3\xa9\"}", "old"},
      {"{\"pass\":5}", "old"},
      {"{\"pass\":null}", "old"},
      {"[\"pass\"]", "old"},
      {"not json", "old"},
      {"{\"pass\":\"a\"} trailing", "old"},
      {"{\"pass\":\"a\",\"pass\":\"b\"}", "old"},
      {"", "old"},
  };
  for (const auto& c : cases) {
    Queue sent = with_events(1);
    sent.pass = "old";
    Queue queue = sent;
    record_report_outcome(queue, sent, json::object(), {200, c.body}, NOW);
    EXPECT_EQ(queue.pass, c.pass) << c.body;
    EXPECT_TRUE(queue.ev.empty());
  }
}

TEST(ReportOutcome, EventsQueuedDuringTheRequestStay) {
  Queue sent = with_events(3);
  Queue now = sent;
  now.ev.erase(now.ev.begin());           // pushed out by the bound meanwhile
  now.ev.push_back(json{{"k", "crash"}}); // queued meanwhile
  now.ev.push_back(sent.ev[2]);           // an identical copy queued meanwhile
  for (auto status : {uint16_t(200), uint16_t(404)}) {
    Queue q = now;
    Queue s = sent;
    s.fails = 2;
    record_report_outcome(q, s, json::object(), {status, ""}, NOW);
    EXPECT_EQ(q.ev, (std::vector<ReportEvent>{json{{"k", "crash"}}, sent.ev[2]})) << status;
  }
}

TEST(ReportTokens, NonTokenCharacters) {
  EXPECT_FALSE(has_non_token_char(""));
  EXPECT_FALSE(has_non_token_char("azAZ09-_"));
  for (const char* t : {" ", "a.b", "a/b", "\xc3\xa9", "a\n", "+"})
    EXPECT_TRUE(has_non_token_char(t)) << t;
  EXPECT_EQ(response_pass(json{{"pass", "x"}}), "x");
  EXPECT_EQ(response_pass(json{{"pass", 1}}), std::nullopt);
  EXPECT_EQ(response_pass(json::array({"pass"})), std::nullopt);
}

class ReportPayloadTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    app = reporttest::make_app();
    fs::create_directories(reporttest::data_path(""));
  }
  void install(const std::string& text) {
    ASSERT_TRUE(platform::write_whole_file(reporttest::data_path("install.json"), text));
  }
  platform::AppHandle app;
};

constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST_F(ReportPayloadTest, PayloadMembersInKeyOrder) {
  install(std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  Queue q;
  q.ev = {json{{"k", "crash"}, {"n", "00"}, {"t", 1}}, json(3)};
  for (auto [pass, sent] : {std::pair<std::optional<std::string>, const char*>{std::nullopt, ""},
                            {"", ""},
                            {"tok", "tok"}}) {
    q.pass = pass;
    auto payload = build_report_payload(app, q);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(common::dump_compact(*payload),
              std::string("{\"ev\":[{\"k\":\"crash\",\"n\":\"00\",\"t\":1},3],\"id\":\"") + ID +
                  "\",\"kid\":1,\"pass\":\"" + sent + "\",\"s\":2,\"ver\":\"1.8.0\"}");
  }
}

TEST_F(ReportPayloadTest, NoPayloadWithoutAValidInstallId) {
  const std::string cases[] = {
      "",
      "not json",
      "{\"sent\":true}",
      "{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950\"}",   // 35 bytes
      "{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950ee\"}", // 37 bytes
      "{\"id\":36}",
      "[\"0f8fad5b-d9cb-469f-a165-70867728950e\"]",
  };
  EXPECT_FALSE(build_report_payload(app, Queue{}).has_value()); // no install.json
  for (const auto& text : cases) {
    install(text);
    EXPECT_FALSE(build_report_payload(app, Queue{}).has_value()) << text;
  }
  install("{\"id\":\"any text of exactly thirty-six bytes\"}");
  EXPECT_TRUE(build_report_payload(app, Queue{}).has_value());
}

TEST_F(ReportPayloadTest, PreviewShowsLastNextAndTheSwitch) {
  auto state = std::make_shared<StatisticsSwitch>();
  app->manage(state);
  EXPECT_EQ(report_preview(app), (json{{"last", nullptr}, {"next", nullptr}, {"on", false}}));

  install(std::string("{\"id\":\"") + ID + "\"}");
  state->on = true;
  Queue q;
  q.ev = {json{{"k", "crash"}}};
  q.last = "{\n  \"ev\": [],\n  \"id\": \"x\"\n}";
  save_report_queue(app, q);
  const std::string before = *common::read_file(reporttest::data_path("report.json"));
  json preview = report_preview(app);
  EXPECT_EQ(preview.dump(),
            std::string("{\"last\":{\"ev\":[],\"id\":\"x\"},\"next\":{\"ev\":[{\"k\":"
                        "\"crash\"}],\"id\":\"") +
                ID + "\",\"kid\":1,\"pass\":\"\",\"s\":2,\"ver\":\"1.8.0\"},\"on\":true}");
  EXPECT_EQ(*common::read_file(reporttest::data_path("report.json")), before);

  q.last = "not json";
  save_report_queue(app, q);
  EXPECT_EQ(report_preview(app)["last"], nullptr);
}

} // namespace
} // namespace aurvik
