#include "report/report_events.hpp"

#include <gtest/gtest.h>

#include "machine_fixture.hpp"
#include "report/statistics_switch.hpp"
#include "report_test_app.hpp"

using nlohmann::json;

namespace aurvik {
namespace {

class ReportEventsTest : public testsupport::MachineTest {};

TEST_F(ReportEventsTest, GatedKindsWaitForTheSwitch) {
  auto app = reporttest::make_app();
  auto state = std::make_shared<StatisticsSwitch>();
  app->manage(state);
  const std::pair<const char*, bool> kinds[] = {
      {"health", false}, {"crash", false}, {"fp", true},
      {"diag", true},    {"fix", true},    {"setup", true},
  };
  for (bool on : {false, true}) {
    state->on = on;
    for (auto [kind, gated] : kinds) {
      EXPECT_EQ(report_kind_needs_switch(kind), gated) << kind;
      EXPECT_EQ(queue_report_event(app, json{{"k", kind}}), on || !gated) << kind << on;
    }
  }
  Queue q = load_report_queue(app);
  std::vector<std::string> queued;
  for (const auto& e : q.ev)
    queued.push_back(e["k"]);
  EXPECT_EQ(queued, (std::vector<std::string>{"health", "crash", "health", "crash", "fp", "diag",
                                              "fix", "setup"}));
  state->on = false;
  EXPECT_FALSE(queue_report_event(app, json{{"k", "other"}}));
  EXPECT_FALSE(queue_report_event(app, json("no kind")));
}

TEST(SetupOutcome, WordForEachResult) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "ok"},
      {"rolled back", "rolled_back"},
      {"blocked device", "blocked"},
      {"no playback device", "nodevice"},
      {"cancelled or failed", "cancelled"},
      {"", "failed"},
      {"Rolled back", "failed"},
      {"rolled back ", "failed"},
      {"Access is denied. (os error 5)", "failed"},
  };
  for (const auto& [error, word] : cases)
    EXPECT_EQ(setup_outcome_word(error), word) << error.value_or("<success>");
}

} // namespace
} // namespace aurvik
