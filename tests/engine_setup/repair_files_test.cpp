// The repair request protocol's files, read by both sides.
#include <gtest/gtest.h>

#include "engine_setup/repair_files.hpp"

using aurvik::RepairAction;

namespace {

TEST(RepairFiles, RequestsAsTheTaskReadsThem) {
  struct Case {
    std::string text;
    RepairAction action;
    std::string device;
  };
  const std::string long_name(201, 'n');
  const std::string accented = std::string(199, 'a') + "\xC3\xA9\xC3\xA9"; // 201 characters
  const Case cases[] = {
      {"", RepairAction::Restart, ""},
      {"detach\nSpeakers (Realtek(R) Audio)\n", RepairAction::Detach,
       "Speakers (Realtek(R) Audio)"},
      {"Detach\nSpeakers\n", RepairAction::Restart, "Speakers"},
      {"  detach \r\n  Speakers  \r\n", RepairAction::Detach, "Speakers"},
      {"detach", RepairAction::Detach, ""},
      {"detach\n   \n", RepairAction::Detach, ""},
      {"restart\nSpeakers\nmore\n", RepairAction::Restart, "Speakers"},
      {"detach\n" + long_name + "\n", RepairAction::Detach, std::string(200, 'n')},
      {"detach\n" + accented + "\n", RepairAction::Detach, std::string(199, 'a') + "\xC3\xA9"},
      {std::string("\xff\xfe\0detach", 9), RepairAction::Restart, ""},
  };
  for (const Case& c : cases) {
    const auto r = aurvik::parse_repair_request(c.text);
    EXPECT_EQ(r.action, c.action) << c.text;
    EXPECT_EQ(r.device, c.device) << c.text;
  }
}

TEST(RepairFiles, AnAnswerCountsOnlyWhenItIsWholeForThisRequestAndNotOlder) {
  struct Case {
    std::string text;
    std::optional<bool> answer;
  };
  const int64_t asked = 1700000100;
  const Case cases[] = {
      {aurvik::repair_done_text(RepairAction::Restart, "ok", asked), true},
      {"restart\nok\n1700000200\n", true},
      {"restart\r\nok\r\n1700000100\r\n", true},
      {"restart\nfail\n1700000100\n", false},
      {"restart\nskipped\n1700000100\n", false},
      {"restart\n ok\n1700000100\n", false},
      {"restart\nok\n1700000099\n", std::nullopt}, // the answer to an earlier request
      {"detach\nok\n1700000100\n", std::nullopt},  // another action's
      {"restart\nok\n1700000100", std::nullopt},   // still being written
      {"restart\nok\n", std::nullopt},
      {"restart\nok\nsoon\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(aurvik::repair_answer(c.text, "restart", asked), c.answer) << c.text;
}

TEST(RepairFiles, CoolDownPerAction) {
  struct Case {
    const char* last_file;
    int64_t now;
    bool too_soon;
  };
  for (const Case c :
       {Case{"1000", 1029, true}, Case{"1000", 1030, false}, Case{" +1000\n", 1010, true},
        // A time in the future is none: the clock went back, or the file is
        // not the run's; it must not refuse repairs until that time.
        Case{"2000", 1000, false}, Case{"1000", 999, false}, Case{"soon", 1000, false},
        Case{"", 10, true}, Case{"-5", 1000, false}, Case{"99999999999999999999999", 1000, false}})
    EXPECT_EQ(aurvik::repair_too_soon(c.now, aurvik::parse_repair_last(c.last_file)), c.too_soon)
        << c.last_file << " at " << c.now;
  EXPECT_EQ(aurvik::repair_last_file(RepairAction::Restart), "repair.restart.last");
  EXPECT_EQ(aurvik::repair_last_file(RepairAction::Detach), "repair.detach.last");
}

TEST(RepairFiles, RequestAndOutcomeTexts) {
  EXPECT_EQ(aurvik::repair_request_text("detach", "Speakers"), "detach\nSpeakers\n");
  EXPECT_EQ(aurvik::repair_done_text(RepairAction::Detach, "skipped", -3), "detach\nskipped\n0\n");
  EXPECT_EQ(aurvik::repair_outcome_json("restart", "Say \"hi\" (USB)"),
            R"j({"how":"restart","device":"Say \"hi\" (USB)"})j");
}

} // namespace
