#include <gtest/gtest.h>

#include <string>

#include "diag/check_table.hpp"
#include "diag/diag_run.hpp"
#include "diag/diag_runner.hpp"
#include "diag_fixture.hpp"
#include "platform/time.hpp"

namespace {

using aurvik::diag_run;

const char* const EMPTY = R"({"findings":[],"checks":0,"ms":0})";

// The checks run in this process (no child can be started), on the manual clock.
class DiagRun : public diagtest::DiagTest {
protected:
  void SetUp() override {
    DiagTest::SetUp();
    aurvik::set_diag_child_program_for_tests("");
  }
  void TearDown() override {
    aurvik::set_diag_child_program_for_tests(std::nullopt);
    DiagTest::TearDown();
  }
  static bool ran(const nlohmann::ordered_json& reply) {
    return reply["checks"] == aurvik::CHECK_TABLE.size();
  }
};

TEST_F(DiagRun, CoolDownSkipsARunThatIsNotForced) {
  struct Step {
    uint64_t advance_s; // since the previous step
    bool force;
    bool stats;
    bool runs;
  } steps[] = {
      {0, false, true, true},                              // no run has finished since the start
      {30, false, false, false}, {89, false, true, false}, // 119 s after that run
      {1, false, true, true},                              // exactly 120 s
      {0, true, false, true},                              // forced, however recent
      {0, true, true, true},
  };
  int i = 0;
  for (const auto& s : steps) {
    platform::manual_clock_advance_ms(s.advance_s * 1000);
    const auto before = state().last_run.get();
    const auto reply = diag_run(app, s.force, s.stats);
    EXPECT_EQ(ran(reply), s.runs) << "step " << i;
    if (!s.runs) {
      EXPECT_EQ(reply.dump(), EMPTY) << "step " << i;
      EXPECT_EQ(state().last_run.get(), before) << "step " << i;
    }
    EXPECT_EQ(aurvik::statistics_on(app), s.stats) << "step " << i; // stored even when skipped
    ++i;
  }
}

TEST_F(DiagRun, LastRunAheadOfTheClockCountsAsTooSoon) {
  state().last_run.set(platform::monotonic_ms() + 5000);
  EXPECT_FALSE(ran(diag_run(app, false, true)));
  EXPECT_TRUE(ran(diag_run(app, true, true)));
}

} // namespace
