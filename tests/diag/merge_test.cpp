/*
 * Feeds hand-made check records to merge_check_records and examines both what it reports and what
 * it leaves behind. Two stores carry over between calls within a test: the Stored value holds
 * strikes, switched-off codes, daily counts and the good state, while DiagState holds the
 * confirmation counts and the codes already counted. Successive merge calls therefore act as
 * successive runs, and their order matters. Tests that loop over independent cases reset what
 * would otherwise leak from one case into the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diag/merge.hpp"
#include "diag/strikes.hpp"
#include "diag_fixture.hpp"

namespace {

using aurvik::CheckRecord;
using aurvik::DiagState;
using aurvik::Finding;
using aurvik::GoodReport;
using aurvik::make_finding;
using aurvik::merge_check_records;
using aurvik::Stored;

constexpr uint64_t NOW = diagtest::START_UNIX;

// The default of 1 ms is far below the strike limit, so a test gets strikes only where it passes a
// larger time.
CheckRecord found(const std::string& code, const std::string& level = "warn", uint32_t ms = 1) {
  return {code, ms, make_finding(code, level, std::nullopt, std::nullopt)};
}
// A check that ran and found nothing. This is not the same as having no record: it clears the
// code's confirmation count, while a missing record leaves the count alone.
CheckRecord clean(const std::string& code, uint32_t ms = 1) { return {code, ms, std::nullopt}; }

// Keeps the order of the findings, so comparisons also pin the order in which they are reported.
std::vector<std::string> ids(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  out.reserve(findings.size());
  for (const auto& f : findings)
    out.push_back(f.id);
  return out;
}

// bump_day_count reads the system clock, so the manual clock stands still here.
class Merge : public diagtest::DiagTest {
protected:
  std::vector<Finding> merge(const std::vector<CheckRecord>& records,
                             const std::optional<GoodReport>& good = std::nullopt) {
    // The time is fixed at NOW, which lets a test state the exact end of a switched-off period.
    return merge_check_records(stored, state(), records, good, NOW);
  }
  // GoogleTest makes a new fixture object for each test, so this starts empty every time.
  Stored stored;
};

TEST_F(Merge, ConfirmationsHoldAFindingBackUntilItRepeatsInARow) {
  // c08 needs two runs in a row, c01 one. Each row: one run's records and the ids reported.
  struct Run {
    std::vector<CheckRecord> records;
    std::vector<std::string> reported;
    std::optional<uint8_t> c08_seen;
  } runs[] = {
      {{found("c08"), found("c01")}, {"c01"}, 1},
      {{found("c08"), found("c01")}, {"c08", "c01"}, 2},
      {{found("c08")}, {"c08"}, 3},
      {{clean("c08")}, {}, std::nullopt}, // one clean run starts the count again
      {{found("c08")}, {}, 1},
      {{}, {}, 1}, // a run without a record of the code leaves its count
      {{found("c08")}, {"c08"}, 2},
  };
  int i = 0;
  // The rows are one continuous history and cannot be reordered. c08 goes 1, 2, 3, is cleared by
  // the clean run, starts again at 1, keeps that 1 through the empty run, and is reported again at
  // 2.
  for (const auto& run : runs) {
    EXPECT_EQ(ids(merge(run.records)), run.reported) << "run " << i;
    // Copied into a local so that find and end work on the same map.
    const auto seen = state().seen.get();
    const auto it = seen.find("c08");
    // An absent entry becomes nullopt, so the clean run must remove the code and not merely set it
    // to 0.
    EXPECT_EQ(it == seen.end() ? std::nullopt : std::optional<uint8_t>(it->second), run.c08_seen)
        << "run " << i;
    ++i;
  }
}

// Counting goes by record, not by run. The first c08 brings the count to 1 and is held back; the
// second brings it to 2 and is reported, so the result lists the code once.
TEST_F(Merge, TheSameCodeTwiceInOneRunCountsTwice) {
  const auto reported = merge({found("c08"), found("c08")});
  EXPECT_EQ(ids(reported), (std::vector<std::string>{"c08"})); // the second reaches 2
  EXPECT_EQ(state().seen.get().at("c08"), 2);

  // Two slow records in one run are two strikes. The second switches the code off, which removes
  // its strike entry and sets the end time.
  merge({clean("s50", 2001), clean("s50", 2001)});
  EXPECT_FALSE(stored.strikes.contains("s50"));
  EXPECT_EQ(stored.off_until.at("s50"), NOW + aurvik::STRIKE_OFF_SECS);
}

// A record of 2000 ms is still fast and 2001 ms is a strike. Two strikes in a row switch the code
// off, and a fast record between them starts the count again. The last case uses the largest
// uint32_t, where any 32-bit addition would wrap round.
TEST_F(Merge, StrikesFollowTheRecordsTime) {
  struct Case {
    std::vector<uint32_t> ms; // one run each, in order
    // Empty both after a fast record and after switching off, so the off flag is needed to tell
    // these apart.
    std::optional<uint8_t> strikes;
    bool off;
  } cases[] = {
      {{2000}, std::nullopt, false},
      {{2001}, 1, false},
      {{2001, 2000}, std::nullopt, false}, // a fast record between clears the first
      {{2001, 2000, 2001}, 1, false},
      {{2001, 2001}, std::nullopt, true},
      {{4294967295u, 4294967295u}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh store, or strikes and switched-off codes from the case before would
    // count.
    stored = Stored{};
    for (uint32_t ms : c.ms)
      merge({found("s59", "info", ms)}); // with or without a finding alike
    const auto it = stored.strikes.find("s59");
    EXPECT_EQ(it == stored.strikes.end() ? std::nullopt : std::optional<uint8_t>(it->second),
              c.strikes)
        << testing::PrintToString(c.ms);
    EXPECT_EQ(stored.off_until.contains("s59"), c.off) << testing::PrintToString(c.ms);
  }
}

// The shadow mark is set by the merge and not by the check: c01 arrives marked and leaves unmarked
// with its detail intact. s66 and s67 are marked until flags_live names them, so naming s66
// changes that one alone.
TEST_F(Merge, ShadowCodesStayObservationsUntilTheFlagsMakeThemLive) {
  Finding arrives_shadowed = make_finding("c01", "warn", std::nullopt, "17000");
  arrives_shadowed.shadow = true;
  auto reported = merge({found("s66", "info"), {"c01", 3, arrives_shadowed}, found("s67", "info")});
  // ASSERT stops the test here on a wrong size, before the lines below index past the end.
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_TRUE(reported[0].shadow);
  EXPECT_FALSE(reported[1].shadow); // not the check's to say
  EXPECT_EQ(reported[1].detail, "17000");
  EXPECT_TRUE(reported[2].shadow);

  stored.flags_live = {"s66", "c01"};
  reported = merge({found("s66", "info"), found("s67", "info")});
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_FALSE(reported[0].shadow);
  EXPECT_TRUE(reported[1].shadow);
}

// The good state is replaced unless a reported finding outside shadow has a level other than
// exactly "info"; even "Info" blocks it. In the first case s65 is confirmed by its second record
// but stays a shadow finding, so its "bad" does not count. A report that is absent or lists no
// devices leaves the old state in place.
TEST_F(Merge, GoodStateIsTakenOnlyFromAHealthyLookingRun) {
  const GoodReport two{{"{0.0.0.00000000}.{a}", "{0.0.0.00000000}.{b}"}, "1.4.2"};
  struct Case {
    const char* name;
    std::vector<CheckRecord> records;
    std::optional<GoodReport> good;
    bool replaced;
  } cases[] = {
      {"only info and shadow",
       {found("c03", "info"), found("s67", "info"), found("s65", "bad"), found("s65", "bad")},
       two,
       true},
      {"a warning", {found("c01", "warn")}, two, false},
      {"a bad finding", {found("c04", "bad")}, two, false},
      {"a held-back bad finding", {found("s57", "bad")}, two, true},
      {"no records", {}, two, true},
      {"no devices", {}, GoodReport{{}, "1.4.2"}, false},
      {"no report", {}, std::nullopt, false},
      {"a level of another case", {found("c03", "Info")}, two, false},
  };
  for (const auto& c : cases) {
    stored = Stored{};
    stored.good = {"old"};
    stored.good_engine = "1.0";
    // With the counts emptied, the single s57 record is held back and cannot block the
    // replacement.
    state().seen.set({});
    merge(c.records, c.good);
    EXPECT_EQ(stored.good, c.replaced ? two.devices : std::vector<std::string>{"old"}) << c.name;
    EXPECT_EQ(stored.good_engine, c.replaced ? two.engine : "1.0") << c.name;
  }

  stored.good_engine = "1.0";
  merge({}, GoodReport{{"x"}, std::nullopt});
  EXPECT_EQ(stored.good_engine, std::nullopt); // an absent engine clears the stored one
}

// c01 is reported in two merges but counted once, because DiagState remembers it in counted. s65
// is counted when its second record gets it reported.
TEST_F(Merge, ShownCountersRiseOncePerCodeAndProgramRun) {
  merge({found("c01"), found("s65", "bad"), found("s65", "bad")}); // s65: 2nd record reported
  merge({found("c01")});
  EXPECT_EQ(stored.day, diagtest::START_DAY);
  EXPECT_EQ(stored.counts.at("c01"), (aurvik::DayCounts{1, 0, 0}));
  EXPECT_EQ(stored.counts.at("s65"), (aurvik::DayCounts{1, 0, 0})); // shadow counts too
  EXPECT_EQ(state().counted.get(), (std::vector<std::string>{"c01", "s65"}));
}

// x99 gains a strike from its 2001 ms but has no confirmation count. "C01" is unknown too, since
// codes are matched with their case.
TEST_F(Merge, RecordsOfNoTableCodeOnlyTouchStrikes) {
  auto reported = merge({found("x99", "bad", 2001), found("C01")});
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(stored.strikes.at("x99"), 1);
  EXPECT_TRUE(state().seen.get().empty());
}

} // namespace
