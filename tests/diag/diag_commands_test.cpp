#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "diag/diag_commands.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_store.hpp"
#include "diag_fixture.hpp"
#include "report/report_queue.hpp"

namespace {

using aurvik::diag_mark;
using aurvik::diag_stats;
using aurvik::load_diag_store;
using aurvik::load_report_queue;
using aurvik::statistics_on;

class DiagCommands : public diagtest::DiagTest {};

TEST_F(DiagCommands, StatisticsSwitchFollowsDiagStats) {
  EXPECT_FALSE(statistics_on(app)); // before the interface says anything
  EXPECT_EQ(diag_stats(app, true), nullptr);
  EXPECT_TRUE(statistics_on(app));
  EXPECT_EQ(diag_stats(app, false), nullptr);
  EXPECT_FALSE(statistics_on(app));

  auto bare = std::make_shared<platform::App>(); // no DiagState registered
  EXPECT_FALSE(statistics_on(bare));
  EXPECT_EQ(diag_stats(bare, true), nullptr);
  EXPECT_FALSE(statistics_on(nullptr));
}

TEST_F(DiagCommands, NotACheckCodeTouchesNoFile) {
  diag_stats(app, true);
  for (const char* id : {"c99", "S42", "s4", "s042", "", "s42 ", "c05"}) {
    EXPECT_EQ(diag_mark(app, id, "fixed"), nullptr);
    EXPECT_FALSE(read("diag.json")) << id;
    EXPECT_FALSE(read("report.json")) << id;
  }
  // And existing files are left byte for byte.
  write("diag.json", "not json");
  write("report.json", "not json either");
  diag_mark(app, "c99", "fixed");
  EXPECT_EQ(read("diag.json"), "not json");
  EXPECT_EQ(read("report.json"), "not json either");
}

TEST_F(DiagCommands, MarkCountsFixesAndDismissals) {
  struct Case {
    const char* what;
    bool stats;
    aurvik::DayCounts counts;
    bool fix_event;
  } cases[] = {
      {"fixed", false, {0, 1, 0}, false}, {"fixed", true, {0, 1, 0}, true},
      {"Fixed", true, {0, 0, 1}, false},  {"dismissed", true, {0, 0, 1}, false},
      {"", true, {0, 0, 1}, false},       {"fixed ", true, {0, 0, 1}, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(data());
    diag_stats(app, c.stats);
    EXPECT_EQ(diag_mark(app, "s42", c.what), nullptr);
    auto stored = load_diag_store(app);
    EXPECT_EQ(stored.day, diagtest::START_DAY) << c.what;
    EXPECT_EQ(stored.counts, (aurvik::CountsMap{{"s42", c.counts}})) << c.what;
    auto queue = load_report_queue(app);
    if (c.fix_event) {
      ASSERT_EQ(queue.ev.size(), 1u) << c.what;
      EXPECT_EQ(queue.ev[0]["k"], "fix");
      EXPECT_EQ(queue.ev[0]["id"], "s42");
    } else {
      EXPECT_FALSE(read("report.json")) << c.what << " " << c.stats;
    }
  }
}

TEST_F(DiagCommands, MarkAddsToTodaysCountsAndRollsYesterday) {
  aurvik::Stored s;
  s.day = "2026-03-13";
  s.counts["s42"] = {5, 0, 0};
  s.crashes = {1};
  aurvik::save_diag_store(app, s);
  diag_mark(app, "s42", "dismissed");
  diag_mark(app, "s42", "dismissed");
  diag_mark(app, "c18", "fixed");
  auto stored = load_diag_store(app);
  EXPECT_EQ(stored.counts, (aurvik::CountsMap{{"s42", {0, 0, 2}}, {"c18", {0, 1, 0}}}));
  ASSERT_EQ(stored.pending.size(), 1u);
  EXPECT_EQ(stored.pending[0].first, "2026-03-13");
  EXPECT_EQ(stored.crashes, std::vector<uint64_t>{1}); // the rest of the store is kept
}

} // namespace
