#include "report/report_queue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/files.hpp"
#include "machine_fixture.hpp"
#include "platform/file_io.hpp"
#include "platform/time.hpp"
#include "report_test_app.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace aurvik {
namespace {

constexpr int64_t NOW = 1760000000;

class ReportQueueTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    platform::manual_clock_enable(NOW);
    app = reporttest::make_app();
  }
  void TearDown() override {
    platform::manual_clock_disable();
    MachineTest::TearDown();
  }
  void write_report(const std::string& text) {
    fs::create_directories(reporttest::data_path(""));
    ASSERT_TRUE(platform::write_whole_file(reporttest::data_path("report.json"), text));
  }
  std::string read_report() {
    return common::read_file(reporttest::data_path("report.json")).value_or("<missing>");
  }
  platform::AppHandle app;
};

TEST_F(ReportQueueTest, MissingFileGivesTheDefaultQueue) {
  EXPECT_EQ(load_report_queue(app), Queue{});
  EXPECT_FALSE(fs::exists(reporttest::data_path("report.json")));
}

TEST_F(ReportQueueTest, MalformedFilesLoadAsDefaultAndNeverBlockNewEvents) {
  const char* cases[] = {
      "",                                               // empty
      "not json",                                       // not JSON
      "{\"ev\":[]} x",                                  // trailing bytes
      "{\"ev\":[]}{}",                                  // a second value
      "\xEF\xBB\xBF{\"ev\":[]}",                        // byte-order mark
      "{\"runs\":3}",                                   // "ev" missing
      "{\"ev\":[],\"ev\":[]}",                          // duplicate member
      "{\"ev\":{}}",                                    // "ev" not an array
      "{\"ev\":null}",                                  // null outside pass/last
      "{\"ev\":[],\"day\":null}",                       //
      "{\"ev\":[],\"runs\":null}",                      //
      "{\"ev\":[],\"next_try\":-1}",                    // negative
      "{\"ev\":[],\"fails\":1.5}",                      // fraction
      "{\"ev\":[],\"fails\":4294967296}",               // too wide for 32 bits
      "{\"ev\":[],\"mins\":4294967296}",                //
      "{\"ev\":[],\"last_send\":18446744073709551616}", // too wide for 64 bits
      "{\"ev\":[],\"runs\":true}",                      // bool for a number
      "{\"ev\":[],\"pass\":5}",                         // wrong type for a text
      "{\"ev\":[],\"day\":20}",                         //
      "[[],0,0,0,null,null,\"\",0,0,0,1]",              // array form, eleven members
      "[]",                                             // array form without "ev"
      "\"text\"",                                       // neither object nor array
      "{\"ev\":[\"\xFF\"]}",                            // invalid UTF-8
  };
  for (const char* text : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    write_report(text);
    EXPECT_EQ(load_report_queue(app), Queue{});
    update_report_queue(app, [](Queue& q) { push_report_event(q, json{{"k", "crash"}}); });
    Queue after = load_report_queue(app);
    ASSERT_EQ(after.ev.size(), 1u);
    EXPECT_EQ(after.ev[0]["k"], "crash");
  }
}

TEST_F(ReportQueueTest, AcceptedShapesLoadTheirMembers) {
  struct Case {
    const char* text;
    Queue want;
  };
  Queue full;
  full.ev = {json{{"k", "crash"}, {"n", "00"}, {"t", 1}}, json(7), json("x"), json(nullptr)};
  full.next_try = 18446744073709551615ull;
  full.fails = 4294967295u;
  full.last_send = 5;
  full.pass = "p-1";
  full.last = "{}";
  full.day = "2025-01-02";
  full.runs = 3;
  full.mins = 35;
  full.fp_at = 9;
  Queue with_pass_null;
  with_pass_null.runs = 2;
  Queue positional;
  positional.ev = {json{{"k", "crash"}}};
  positional.runs = 4;
  // An event that repeats a key, also deep inside it, is dropped alone.
  Queue kept;
  kept.ev = {json{{"k", "crash"}, {"n", "01"}}, json(7)};
  kept.fails = 2;
  kept.pass = "p";
  const Case cases[] = {
      {"{\"ev\":[{\"k\":\"crash\",\"n\":\"01\"},{\"k\":\"a\",\"k\":\"b\"},"
       "{\"k\":\"diag\",\"c\":{\"c01\":[1,0,0],\"c01\":[2,0,0]}},7],\"fails\":2,\"pass\":\"p\"}",
       kept},
      {"[[{\"k\":\"a\",\"k\":\"b\"},{\"k\":\"crash\"}],0,0,0,null,null,\"\",4]", positional},
      {" \n{\"ev\":[]}\r\n\t", Queue{}},
      {"{\"fp_at\":9,\"mins\":35,\"runs\":3,\"day\":\"2025-01-02\",\"last\":\"{}\",\"pass\":\"p-"
       "1\","
       "\"last_send\":5,\"fails\":4294967295,\"next_try\":18446744073709551615,"
       "\"ev\":[{\"t\":1,\"n\":\"00\",\"k\":\"crash\"},7,\"x\",null]}",
       full},
      {"{\"ev\":[],\"pass\":null,\"last\":null,\"runs\":2,\"x\":{\"deep\":[1]}}", with_pass_null},
      {"{\"ev\":[],\"next_try\":-0}", Queue{}},
      {"[[{\"k\":\"crash\"}],0,0,0,null,null,\"\",4,0,0]", positional},
      {"[[{\"k\":\"crash\"}],0,0,0,null,null,\"\",4]", positional},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_report(c.text);
    EXPECT_EQ(load_report_queue(app), c.want);
  }
}

TEST_F(ReportQueueTest, WrittenFormIsOneCompactLineInDeclaredOrder) {
  write_report(
      "{\"x\":1,\"pass\":null,\"ev\":[{\"t\":1,\"n\":\"ab\",\"k\":\"health\",\"day\":\"d\","
      "\"runs\":2,\"mins\":30},5]}");
  Queue q = load_report_queue(app);
  q.last = "{\n  \"a\": \"\u00e9\"\n}";
  save_report_queue(app, q);
  EXPECT_EQ(
      read_report(),
      "{\"ev\":[{\"day\":\"d\",\"k\":\"health\",\"mins\":30,\"n\":\"ab\",\"runs\":2,\"t\":1},5],"
      "\"next_try\":0,\"fails\":0,\"last_send\":0,\"pass\":null,"
      "\"last\":\"{\\n  \\\"a\\\": \\\"\u00e9\\\"\\n}\",\"day\":\"\",\"runs\":0,\"mins\":0,"
      "\"fp_at\":0}");
  EXPECT_FALSE(fs::exists(reporttest::data_path("report.json.tmp")));
  EXPECT_EQ(load_report_queue(app), q);
}

std::string many_events(int count) {
  std::string text = "{\"ev\":[";
  for (int i = 0; i < count; ++i)
    text += (i ? "," : "") + std::string("{\"i\":") + std::to_string(i) + ",\"k\":\"fix\"}";
  return text + "],\"next_try\":0,\"fails\":0,\"last_send\":0,\"pass\":null,\"last\":null,"
                "\"day\":\"\",\"runs\":0,\"mins\":0,\"fp_at\":0}";
}

TEST_F(ReportQueueTest, LongFileIsKeptWholeUntilThePushCutsItToTheNewest) {
  const std::string text = many_events(250);
  write_report(text);
  save_report_queue(app, load_report_queue(app));
  EXPECT_EQ(read_report(), text);

  update_report_queue(app, [](Queue& q) { push_report_event(q, json{{"k", "crash"}}); });
  Queue q = load_report_queue(app);
  ASSERT_EQ(q.ev.size(), 200u);
  EXPECT_EQ(q.ev.front()["i"], 51);
  EXPECT_EQ(q.ev[198]["i"], 249);
  EXPECT_EQ(q.ev.back()["k"], "crash");
}

TEST_F(ReportQueueTest, PushReplacesIdAndTimeAndDropsExactlyTheOldest) {
  Queue q;
  for (int i = 0; i < 200; ++i)
    push_report_event(q, json{{"i", i}, {"n", "mine"}, {"t", 5}});
  const std::regex hex16("[0-9a-f]{16}");
  for (const auto& e : q.ev) {
    EXPECT_TRUE(std::regex_match(e["n"].get<std::string>(), hex16)) << e;
    EXPECT_EQ(e["t"], NOW);
  }
  EXPECT_NE(q.ev[0]["n"], q.ev[1]["n"]);
  push_report_event(q, json("not an object"));
  ASSERT_EQ(q.ev.size(), 200u);
  EXPECT_EQ(q.ev.front()["i"], 1);
  EXPECT_EQ(q.ev.back(), json("not an object"));
}

TEST_F(ReportQueueTest, RandomFailureFallsBackThenQueuesZeroId) {
  const std::regex hex16("[0-9a-f]{16}");
  Queue q;
  testsupport::force_fault("BCryptGenRandom");
  push_report_event(q, json{{"k", "crash"}});
  EXPECT_TRUE(std::regex_match(q.ev[0]["n"].get<std::string>(), hex16));
  EXPECT_NE(q.ev[0]["n"], "0000000000000000");
  testsupport::force_fault("SystemFunction036");
  push_report_event(q, json{{"k", "crash"}});
  EXPECT_EQ(q.ev[1]["n"], "0000000000000000");
}

TEST_F(ReportQueueTest, DayRoll) {
  struct Case {
    const char* day;
    uint32_t runs, mins;
    const char* today;
    std::optional<json> health; // "runs" and "mins" of the event, when one is queued
  };
  const Case cases[] = {
      {"2025-03-04", 3, 40, "2025-03-04", std::nullopt},  // same day: nothing changes
      {"", 0, 0, "2025-03-04", std::nullopt},             // first start ever
      {"", 5, 10, "2025-03-04", std::nullopt},            // no finished day
      {"2025-03-03", 0, 300, "2025-03-04", std::nullopt}, // ran without a start that day
      {"2025-03-03", 700, 1439, "2025-03-04", json{{"runs", 500}, {"mins", 1410}}},
      {"2025-03-03", 1, 1500, "2025-03-04", json{{"runs", 1}, {"mins", 1440}}},
      {"2025-03-03", 2, 29, "2025-03-04", json{{"runs", 2}, {"mins", 0}}},
      {"2025-03-05", 1, 60, "2025-03-04", json{{"runs", 1}, {"mins", 60}}}, // clock set back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.day) + " -> " + c.today);
    Queue q;
    q.day = c.day;
    q.runs = c.runs;
    q.mins = c.mins;
    q.fp_at = 77;
    roll_report_day(q, c.today);
    EXPECT_EQ(q.day, c.today);
    EXPECT_EQ(q.fp_at, 77u);
    if (std::string(c.day) == c.today) {
      EXPECT_EQ(q.runs, c.runs);
      EXPECT_EQ(q.mins, c.mins);
    } else {
      EXPECT_EQ(q.runs, 0u);
      EXPECT_EQ(q.mins, 0u);
    }
    if (!c.health) {
      EXPECT_TRUE(q.ev.empty());
      continue;
    }
    ASSERT_EQ(q.ev.size(), 1u);
    json want = {{"k", "health"},
                 {"day", c.day},
                 {"runs", (*c.health)["runs"]},
                 {"mins", (*c.health)["mins"]},
                 {"n", q.ev[0]["n"]},
                 {"t", NOW}};
    EXPECT_EQ(q.ev[0], want);
  }
}

TEST_F(ReportQueueTest, HealthEventMembersStandInKeyOrder) {
  Queue q;
  q.day = "2025-03-03";
  q.runs = 1;
  roll_report_day(q, "2025-03-04");
  std::string text = encode_report_queue(q);
  EXPECT_NE(text.find("{\"day\":\"2025-03-03\",\"k\":\"health\",\"mins\":0,\"n\":\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\",\"runs\":1,\"t\":1760000000}"), std::string::npos) << text;
}

TEST_F(ReportQueueTest, FailedWriteLeavesThePreviousFile) {
  Queue q;
  q.runs = 1;
  save_report_queue(app, q);
  const std::string before = read_report();
  // A full disk under the temporary file, then a rename the system refuses.
  for (const char* step : {"WriteFile:report.json", "MoveFileExW:report.json"}) {
    SCOPED_TRACE(step);
    testsupport::force_fault(step, 112);
    q.runs = 2;
    save_report_queue(app, q);
    testsupport::force_fault(step, 0);
    EXPECT_EQ(read_report(), before);
    EXPECT_EQ(load_report_queue(app).runs, 1u);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(reporttest::data_path("")), fs::directory_iterator{}),
        1);
  }
}

// The diagnostic child and the elevated runs share the data folder: a save
// racing another process's may lose one of the two, never tear the file.
TEST_F(ReportQueueTest, SavesOfTwoProcessesNeverTearTheFile) {
  constexpr int SAVES = 300;
  auto saver = [&](uint32_t runs) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      Queue q;
      q.runs = runs;
      for (int i = 0; i < 40; ++i)
        push_report_event(q, json{{"k", "pad"}, {"i", i}});
      for (int i = 0; i < SAVES; ++i)
        save_report_queue(app, q);
      ::_exit(0);
    }
    return pid;
  };
  Queue first;
  first.runs = 1;
  save_report_queue(app, first);
  const pid_t savers[] = {saver(2), saver(3)};
  int torn = 0, reads = 0, running = 2;
  while (running > 0) {
    const auto bytes = common::read_file(reporttest::data_path("report.json"));
    ++reads;
    if (!bytes || !parse_report_queue(*bytes))
      ++torn;
    running = 0;
    for (pid_t p : savers)
      running += ::waitpid(p, nullptr, WNOHANG) == 0 ? 1 : 0;
  }
  EXPECT_EQ(torn, 0) << "in " << reads << " reads";
  const uint32_t last = load_report_queue(app).runs;
  EXPECT_TRUE(last == 2 || last == 3) << last;
  EXPECT_EQ(
      std::distance(fs::directory_iterator(reporttest::data_path("")), fs::directory_iterator{}),
      1);
}

TEST_F(ReportQueueTest, NoDataFolderMeansNoFile) {
  auto bare = std::make_shared<platform::App>();
  EXPECT_FALSE(report_queue_path(bare).has_value());
  Queue q;
  q.runs = 4;
  save_report_queue(bare, q);
  EXPECT_EQ(load_report_queue(bare), Queue{});
}

TEST_F(ReportQueueTest, SaveCreatesTheDataFolder) {
  ASSERT_FALSE(fs::exists(reporttest::data_path("")));
  update_report_queue(app, [](Queue& q) { q.runs = 1; });
  EXPECT_EQ(load_report_queue(app).runs, 1u);
}

TEST_F(ReportQueueTest, OverlappingCyclesLoseNothing) {
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        update_report_queue(app, [&](Queue& q) {
          push_report_event(q, json{{"k", "fix"}, {"id", std::to_string(t * 10 + i)}});
          q.mins += 5;
        });
    });
  for (auto& th : threads)
    th.join();
  Queue q = load_report_queue(app);
  EXPECT_EQ(q.ev.size(), 80u);
  EXPECT_EQ(q.mins, 400u);
}

} // namespace
} // namespace aurvik
