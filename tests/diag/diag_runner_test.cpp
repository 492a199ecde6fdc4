#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "diag/check_table.hpp"
#include "diag/diag_clock.hpp"
#include "diag/diag_runner.hpp"
#include "diag/strikes.hpp"
#include "platform/time.hpp"
#include "runner_fixture.hpp"

namespace {

using aurvik::DiagResult;
using aurvik::run_diagnostics;

constexpr uint64_t DEADLINE_MS = aurvik::DIAG_CHILD_DEADLINE_SECS * 1000;

// A store of the form diag.json takes, with the given extra members.
std::string store_with(const std::string& members) {
  return R"({"day":"","counts":{},"pending":[],"crashes":[])" +
         (members.empty() ? "" : "," + members) + "}";
}

class Runner : public diagtest::RunnerTest {};

TEST_F(Runner, FullOutputIsMergedWithoutEndingTheChild) {
  fake_child(R"(
printf 'start c01\n'
printf 'done c01 3 {"id":"c01","level":"warn","fix":null,"detail":"17000","shadow":false}\n'
printf 'start s67\n'
printf 'done s67 0 {"id":"s67","level":"info","fix":null,"detail":"A, B","shadow":false}\r\n'
printf 'good {"d":["{0.0.0.00000000}.{a}"],"e":"1.4.2"}\n'
printf 'end\n'
exit 3)");
  const DiagResult result = run_diagnostics(app);
  EXPECT_EQ(result.checks, 2u);
  ASSERT_EQ(result.findings.size(), 2u);
  EXPECT_EQ(result.findings[0].detail, "17000");
  EXPECT_TRUE(result.findings[1].shadow);
  EXPECT_LT(result.ms, DEADLINE_MS);
  // A warning was shown, so this state is not taken as the good one.
  EXPECT_TRUE(stored().good.empty());
  EXPECT_TRUE(stored().strikes.empty());
  EXPECT_TRUE(state().last_run.get());
  EXPECT_EQ(
      aurvik::diag_result_json(result),
      R"({"findings":[{"id":"c01","level":"warn","fix":null,"detail":"17000","shadow":false},)"
      R"({"id":"s67","level":"info","fix":null,"detail":"A, B","shadow":true}],"checks":2,"ms":)" +
          std::to_string(result.ms) + "}");
}

// The deadline's second of slack is half a real second here.
class RunnerSlowClock : public diagtest::RunnerTest {
protected:
  double time_scale() const override { return 2.0; }
};

TEST_F(RunnerSlowClock, CheckThatHangsIsStruckThenSwitchedOffThenSkipped) {
  // Hangs in s50 unless the runner skips it.
  fake_child(R"(case ",$4," in
  *,s50,*) printf 'end\n' ;;
  *) printf 'start s50\n'; exec sleep 600 ;;
esac)");
  const uint64_t t0 = aurvik::diag_unix_now();
  for (int run = 1; run <= 3; ++run) {
    const uint64_t start = platform::monotonic_ms();
    const DiagResult result = run_diagnostics(app);
    const uint64_t took = platform::monotonic_ms() - start;
    if (run < 3) {
      EXPECT_GE(took, DEADLINE_MS) << "run " << run;
    }
    // Cut off, not waited out (the hang would last 600 s): the bound leaves a
    // crowded machine room to end and reap the child after the deadline.
    EXPECT_LE(took, 2 * DEADLINE_MS) << "run " << run;
    EXPECT_EQ(result.checks, 0u);
    const auto s = stored();
    const auto args = child_args();
    ASSERT_EQ(args.size(), 5u) << "run " << run;
    if (run == 1) {
      EXPECT_EQ(s.strikes.at("s50"), 1) << "run " << run;
      EXPECT_EQ(args[3], "");
    } else {
      EXPECT_FALSE(s.strikes.contains("s50")) << "run " << run;
      ASSERT_TRUE(s.off_until.contains("s50")) << "run " << run;
      EXPECT_GE(s.off_until.at("s50"), t0 + aurvik::STRIKE_OFF_SECS);
      EXPECT_EQ(args[3], run == 2 ? "" : "s50") << "run " << run;
    }
  }
}

TEST_F(Runner, ChildThatWritesEndButStaysIsEndedAfterABoundedWait) {
  fake_child("printf 'start c03\\ndone c03 4 null\\nend\\n'\nexec sleep 600");
  const uint64_t start = platform::monotonic_ms();
  const DiagResult result = run_diagnostics(app);
  // It had its time to exit, and the run did not wait for the child's own end.
  const uint64_t took = platform::monotonic_ms() - start;
  EXPECT_GE(took, aurvik::CHILD_EXIT_WAIT_MS);
  EXPECT_LT(took, DEADLINE_MS);
  EXPECT_EQ(result.checks, 1u);
  EXPECT_TRUE(stored().strikes.empty());
}

TEST_F(Runner, OutputThatBreaksOffEndsTheReadingAtThatLine) {
  struct Case {
    const char* name;
    std::string script;
    uint64_t checks;
    std::optional<std::string> strike;
  } cases[] = {
      {"not UTF-8",
       R"(printf 'start c01\ndone c01 1 null\nstart c02\n\377\ndone c02 1 null\nend\n')", 1, "c02"},
      {"crashed after start", "printf 'start c03\\n'; exit 1", 0, "c03"},
      {"silent", "exit 0", 0, std::nullopt},
      {"out of order and strangers",
       R"(printf 'done s42 1 null\nstart\nstart x99\nhello\n\ndone x99 1 null\ndone c01 1 {"id":"c02","level":"bad"}\nstart s43\n')",
       1, "s43"},
      {"nothing after end counts", R"(printf 'done c01 1 null\nend\ndone c02 1 null\nstart s50\n')",
       1, std::nullopt},
  };
  for (const auto& c : cases) {
    write_store(store_with(""));
    fake_child(c.script);
    const DiagResult result = run_diagnostics(app);
    EXPECT_EQ(result.checks, c.checks) << c.name;
    const auto s = stored();
    if (c.strike)
      EXPECT_EQ(s.strikes, (std::map<std::string, uint8_t>{{*c.strike, 1}})) << c.name;
    else
      EXPECT_TRUE(s.strikes.empty()) << c.name;
  }
}

// The real deadline of 10 s: the long lines take their time on a busy machine.
class RunnerRealClock : public diagtest::RunnerTest {
protected:
  double time_scale() const override { return 1.0; }
};

TEST_F(RunnerRealClock, AnOverLongLineIsDroppedAndTheChecksAfterItStillCount) {
  // A line of `n` letters a, as shell.
  const auto letters = [](size_t n) {
    return "head -c " + std::to_string(n) + " /dev/zero | tr '\\0' a";
  };
  const auto s67_with_detail = [&](size_t n) {
    return R"(printf 'start s67\ndone s67 0 {"id":"s67","level":"info","fix":null,"detail":"'; )" +
           letters(n) + R"(; printf '","shadow":false}\n')";
  };
  const std::string later =
      R"(printf 'start c01\ndone c01 3 {"id":"c01","level":"warn","fix":null,"detail":"17000","shadow":false}\nend\n')";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> findings;
    size_t s67_detail; // the length of s67's detail when it is found
  } cases[] = {
      {"a detail of 100,000 characters",
       s67_with_detail(100000) + "\n" + later,
       {"s67", "c01"},
       100000},
      {"a finding over 1 MiB", s67_with_detail(1100000) + "\n" + later, {"c01"}, 0},
      {"a line of no kind over 1 MiB", letters(1100000) + "; printf '\\n'\n" + later, {"c01"}, 0},
      {"over 1 MiB without its line feed yet",
       letters(1100000) + "; sleep 1; printf '\\n'\n" + later,
       {"c01"},
       0},
  };
  for (const auto& c : cases) {
    // A fresh program with a fresh store: each case's findings are new.
    app = std::make_shared<platform::App>();
    app->data_dir = diagtest::PLAYER_DATA;
    app->manage(std::make_shared<aurvik::DiagState>());
    write_store(store_with(""));
    fake_child(c.script);
    const DiagResult result = run_diagnostics(app);
    std::vector<std::string> ids;
    for (const auto& f : result.findings) {
      ids.push_back(f.id);
      if (f.id == "s67") {
        EXPECT_EQ(f.detail.value_or("").size(), c.s67_detail) << c.name;
      }
    }
    EXPECT_EQ(ids, c.findings) << c.name;
    EXPECT_EQ(result.checks, c.findings.size()) << c.name;
    // The child ended with "end": nothing struck, and the day's counts saved.
    const auto s = stored();
    EXPECT_TRUE(s.strikes.empty()) << c.name;
    for (const auto& id : c.findings)
      EXPECT_EQ(s.counts.count(id) ? s.counts.at(id)[0] : 0u, 1u) << c.name << " " << id;
  }
}

TEST_F(Runner, ArgumentsCarryTheStateTheSkipListAndRecentCrashes) {
  const uint64_t now = aurvik::diag_unix_now();
  const auto n = [&](int64_t delta) { return std::to_string(int64_t(now) + delta); };
  // off_until: one whose time has come (removed, runs again), one ahead
  // (skipped); crashes: a day old (not counted), younger, and one ahead.
  write_store(R"({"day":"","counts":{},"pending":[],"crashes":[)" + n(-86500) + "," + n(-86300) +
              "," + n(5000) + R"(],"off_until":{"c01":)" + n(-100) + R"(,"s59":)" + n(3600) +
              R"(},"flags_off":["s50","s59","s50"]})");
  state().unclean_exit.set(true);
  fake_child("printf 'end\\n'");
  run_diagnostics(app);
  EXPECT_EQ(child_args(), (std::vector<std::string>{"--diag-child", "1", "2", "s59,s50,s50",
                                                    "C:\\Program Files\\Aurvik"}));
  EXPECT_EQ(stored().off_until, (std::map<std::string, uint64_t>{{"s59", now + 3600}}));

  app->resource_dir.clear();
  state().unclean_exit.set(false);
  write_store(store_with(""));
  run_diagnostics(app);
  EXPECT_EQ(child_args(), (std::vector<std::string>{"--diag-child", "0", "0", "", ""}));
}

TEST_F(Runner, WhatAnotherWriterSavedDuringTheRunIsKept) {
  // The child stands in for another thread of the program that saves
  // diag.json while the run reads the child.
  write_store(store_with(""));
  fake_child("cat > '" + (data() / "diag.json").string() + R"(' <<'STORE'
{"day":"2026-01-01","counts":{"c01":[0,1,0]},"pending":[],"crashes":[7]}
STORE
printf 'done s60 2500 null\ngood {"d":["dev"],"e":null}\nend\n')");
  run_diagnostics(app);
  const auto s = stored();
  EXPECT_EQ(s.crashes, std::vector<uint64_t>{7});
  EXPECT_EQ(s.counts.at("c01"), (aurvik::DayCounts{0, 1, 0}));
  EXPECT_EQ(s.strikes.at("s60"), 1);
  EXPECT_EQ(s.good, std::vector<std::string>{"dev"});
}

TEST_F(Runner, WithoutAChildTheChecksRunHere) {
  write_store(store_with(R"("flags_off":["c01","s42"])"));
  for (const std::string program : {"/nonexistent/aurvik", ""}) {
    aurvik::set_diag_child_program_for_tests(program);
    state().last_run.set(std::nullopt);
    const DiagResult result = run_diagnostics(app);
    EXPECT_EQ(result.checks, aurvik::CHECK_TABLE.size() - 2) << program;
    EXPECT_TRUE(state().last_run.get());
  }
}

TEST(RunnerArgs, SkipListJoinsWithCommas) {
  EXPECT_EQ(aurvik::diag_child_args(false, 0, {}, std::nullopt),
            (std::vector<std::string>{"--diag-child", "0", "0", "", ""}));
  EXPECT_EQ(aurvik::diag_child_args(true, 18446744073709551615ull, {"c01", "s42"}, "D:\\A b"),
            (std::vector<std::string>{"--diag-child", "1", "18446744073709551615", "c01,s42",
                                      "D:\\A b"}));
}

} // namespace
