#include <gtest/gtest.h>

#include <string>

#include "diag/day_counts.hpp"
#include "diag/diag_clock.hpp"
#include "diag/strikes.hpp"
#include "platform/time.hpp"

namespace {

using aurvik::CountsMap;
using aurvik::DayCounter;
using aurvik::Stored;

class ManualClock : public ::testing::Test {
protected:
  void SetUp() override { platform::manual_clock_enable(1773489600); } // 2026-03-14 12:00 UTC
  void TearDown() override { platform::manual_clock_disable(); }
};
using BumpDayCount = ManualClock;
using DiagClock = ManualClock;

Stored with_day(std::string day, CountsMap counts) {
  Stored s;
  s.day = std::move(day);
  s.counts = std::move(counts);
  return s;
}

TEST(RollDiagDay, Table) {
  const CountsMap some{{"s42", {1, 0, 0}}};
  std::vector<std::pair<std::string, CountsMap>> seven;
  seven.reserve(7);
  for (int i = 1; i <= 7; ++i)
    seven.emplace_back("2026-03-0" + std::to_string(i), some);
  std::vector<std::pair<std::string, CountsMap>> ten;
  ten.reserve(10);
  for (int i = 0; i < 10; ++i)
    ten.emplace_back("2026-02-1" + std::to_string(i), some);

  struct Case {
    const char* why;
    Stored before;
    std::string today;
    std::string day;
    CountsMap counts;
    std::vector<std::pair<std::string, CountsMap>> pending;
  } cases[] = {
      {"same day: nothing changes",
       with_day("2026-03-14", some),
       "2026-03-14",
       "2026-03-14",
       some,
       {}},
      {"empty day with counts: emptied, nothing pending",
       with_day("", some),
       "2026-03-14",
       "2026-03-14",
       {},
       {}},
      {"finished day with counts goes to pending",
       with_day("2026-03-13", some),
       "2026-03-14",
       "2026-03-14",
       {},
       {{"2026-03-13", some}}},
      {"finished day without counts leaves nothing",
       with_day("2026-03-13", {}),
       "2026-03-14",
       "2026-03-14",
       {},
       {}},
      {"a clock set back also rolls",
       with_day("2026-03-14", some),
       "2026-03-01",
       "2026-03-01",
       {},
       {{"2026-03-14", some}}},
  };
  for (auto& c : cases) {
    Stored s = c.before;
    aurvik::roll_diag_day(s, c.today);
    EXPECT_EQ(s.day, c.day) << c.why;
    EXPECT_EQ(s.counts, c.counts) << c.why;
    EXPECT_EQ(s.pending, c.pending) << c.why;
  }

  // An eighth finished day pushes out the oldest.
  Stored s = with_day("2026-03-08", some);
  s.pending = seven;
  aurvik::roll_diag_day(s, "2026-03-09");
  ASSERT_EQ(s.pending.size(), 7u);
  EXPECT_EQ(s.pending.front().first, "2026-03-02");
  EXPECT_EQ(s.pending.back().first, "2026-03-08");

  // More than seven from the file stay until a roll appends, then the newest seven remain.
  Stored many = with_day("2026-03-14", some);
  many.pending = ten;
  aurvik::roll_diag_day(many, "2026-03-14");
  EXPECT_EQ(many.pending.size(), 10u);
  Stored no_counts = with_day("2026-03-13", {});
  no_counts.pending = ten;
  aurvik::roll_diag_day(no_counts, "2026-03-14");
  EXPECT_EQ(no_counts.pending.size(), 10u);
  aurvik::roll_diag_day(many, "2026-03-15");
  ASSERT_EQ(many.pending.size(), 7u);
  EXPECT_EQ(many.pending.front().first, "2026-02-14");
  EXPECT_EQ(many.pending.back().first, "2026-03-14");
}

TEST_F(BumpDayCount, Table) {
  struct Case {
    const char* why;
    Stored before;
    DayCounter counter;
    CountsMap counts;
    size_t pending;
  } cases[] = {
      {"new code on today", with_day("2026-03-14", {}), DayCounter::Fixed, {{"s42", {0, 1, 0}}}, 0},
      {"existing code",
       with_day("2026-03-14", {{"s42", {4, 5, 6}}}),
       DayCounter::Dismissed,
       {{"s42", {4, 5, 7}}},
       0},
      {"saturates at the 32-bit maximum",
       with_day("2026-03-14", {{"s42", {4294967295u, 0, 0}}}),
       DayCounter::Shown,
       {{"s42", {4294967295u, 0, 0}}},
       0},
      {"just below the maximum",
       with_day("2026-03-14", {{"s42", {4294967294u, 0, 0}}}),
       DayCounter::Shown,
       {{"s42", {4294967295u, 0, 0}}},
       0},
      {"other codes untouched",
       with_day("2026-03-14", {{"c01", {1, 1, 1}}}),
       DayCounter::Shown,
       {{"c01", {1, 1, 1}}, {"s42", {1, 0, 0}}},
       0},
      {"yesterday's counts roll to pending first",
       with_day("2026-03-13", {{"s42", {9, 9, 9}}}),
       DayCounter::Fixed,
       {{"s42", {0, 1, 0}}},
       1},
  };
  for (auto& c : cases) {
    Stored s = c.before;
    aurvik::bump_day_count(s, "s42", c.counter);
    EXPECT_EQ(s.day, "2026-03-14") << c.why;
    EXPECT_EQ(s.counts, c.counts) << c.why;
    EXPECT_EQ(s.pending.size(), c.pending) << c.why;
  }
}

TEST_F(DiagClock, DayTextAndUnixSeconds) {
  struct Case {
    int64_t unix_seconds;
    const char* day;
    uint64_t now;
  } cases[] = {
      {1773489600, "2026-03-14", 1773489600}, {1773532799, "2026-03-14", 1773532799}, // 23:59:59
      {1773532800, "2026-03-15", 1773532800}, {0, "1970-01-01", 0},
      {-86400 * 3, "1970-01-01", 0}, // before 1970
  };
  for (const auto& c : cases) {
    platform::manual_clock_enable(c.unix_seconds);
    EXPECT_EQ(aurvik::diag_today(), c.day) << c.unix_seconds;
    EXPECT_EQ(aurvik::diag_unix_now(), c.now) << c.unix_seconds;
  }
}

TEST(AddStrike, Table) {
  constexpr uint64_t t = 1773489600;
  struct Case {
    const char* why;
    std::map<std::string, uint8_t> strikes;
    std::map<std::string, uint64_t> off_until;
    std::map<std::string, uint8_t> strikes_after;
    std::map<std::string, uint64_t> off_after;
  } cases[] = {
      {"first strike", {}, {}, {{"c08", 1}}, {}},
      {"second strike switches off for seven days", {{"c08", 1}}, {}, {}, {{"c08", t + 604800}}},
      {"replaces an earlier switch-off", {{"c08", 1}}, {{"c08", 5}}, {}, {{"c08", t + 604800}}},
      {"strike after a switch-off starts at one",
       {},
       {{"c08", t + 604800}},
       {{"c08", 1}},
       {{"c08", t + 604800}}},
      {"a stored 255 stays bounded and switches off",
       {{"c08", 255}},
       {},
       {},
       {{"c08", t + 604800}}},
      {"other codes untouched", {{"s50", 1}}, {{"s49", 9}}, {{"s50", 1}, {"c08", 1}}, {{"s49", 9}}},
  };
  for (auto& c : cases) {
    Stored s;
    s.strikes = c.strikes;
    s.off_until = c.off_until;
    aurvik::add_strike(s, "c08", t);
    EXPECT_EQ(s.strikes, c.strikes_after) << c.why;
    EXPECT_EQ(s.off_until, c.off_after) << c.why;
  }
  EXPECT_EQ(aurvik::STRIKE_OFF_SECS, 604800u);
}

} // namespace
