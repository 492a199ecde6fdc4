#include <gtest/gtest.h>

#include "common/system_paths.hpp"
#include "entry/process_entry.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "sim_machine.hpp"

using aurvik::DiagChildParams;

namespace {

// Records which mode ran and with what.
struct Recorder {
  std::string ran;
  DiagChildParams params;
  aurvik::Modes modes(bool with_all = true) {
    aurvik::Modes m;
    m.diag_child = [this](const DiagChildParams& p) { ran = "child", params = p; };
    if (with_all) {
      m.reapply = [this] {
        ran = "reapply";
        return 1;
      };
      m.engine_setup = [this](const std::vector<std::string>& a) -> std::pair<bool, int32_t> {
        for (auto& s : a)
          if (s == "--setup-engine") {
            ran = "setup";
            return {true, 3};
          }
        return {false, 0};
      };
      m.desktop = [this](const std::vector<std::string>&) {
        ran = "app";
        return 0;
      };
    }
    return m;
  }
};

std::vector<std::string> cmd(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "C:\\Program Files\\Aurvik\\Aurvik.exe");
  return rest;
}

TEST(ProcessEntry, ModeOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string mode;
    int code;
  } cases[] = {
      {{}, "app", 0},
      {{"--hidden"}, "app", 0},
      {{"--reapply", "--setup-engine"}, "reapply", 1},
      {{"--setup-engine", "--reapply"}, "reapply", 1},
      {{"--setup-engine"}, "setup", 3},
      {{"--reapply", "--diag-child"}, "child", 0},
      {{"--Reapply"}, "app", 0},         // case-sensitive
      {{"--reapply=1"}, "app", 0},       // no value after '='
      {{"--reapp"}, "app", 0},           // no abbreviation
      {{"--DIAG-CHILD", "1"}, "app", 0}, // so the child does not run
  };
  for (const auto& c : cases) {
    Recorder r;
    EXPECT_EQ(aurvik::run_mode(cmd(c.args), r.modes()), c.code) << testing::PrintToString(c.args);
    EXPECT_EQ(r.ran, c.mode) << testing::PrintToString(c.args);
  }
}

TEST(ProcessEntry, AbsentModesFallThrough) {
  Recorder r;
  aurvik::Modes m = r.modes();
  m.reapply = nullptr; // not built: its switch is not looked at
  EXPECT_EQ(aurvik::run_mode(cmd({"--reapply", "--setup-engine"}), m), 3);
  EXPECT_EQ(r.ran, "setup");
}

TEST(ProcessEntry, ProgramPathIsNotASwitch) {
  Recorder r;
  aurvik::run_mode({"--reapply"}, r.modes());
  EXPECT_EQ(r.ran, "app");
}

TEST(ProcessEntry, DiagChildParameters) {
  struct Case {
    std::vector<std::string> args;
    DiagChildParams want;
  } cases[] = {
      {{"--hidden", "--diag-child", "1", "2", "c01,s42", "D:\\res"},
       {true, 2, {"c01", "s42"}, "D:\\res"}},
      {{"--diag-child"}, {false, 0, {}, std::nullopt}},
      {{"--diag-child", "01", "+7"}, {false, 7, {}, std::nullopt}},
      {{"--diag-child", "1", "-7"}, {true, 0, {}, std::nullopt}},
      {{"--diag-child", "1", "x"}, {true, 0, {}, std::nullopt}},
      {{"--diag-child", "1", "+"}, {true, 0, {}, std::nullopt}},
      {{"--diag-child", "1", "++7"}, {true, 0, {}, std::nullopt}},
      {{"--diag-child", "1", " 7"}, {true, 0, {}, std::nullopt}},
      {{"--diag-child", "1", "18446744073709551615"},
       {true, 18446744073709551615ull, {}, std::nullopt}},
      {{"--diag-child", "1", "18446744073709551616"}, {true, 0, {}, std::nullopt}},
      {{"--diag-child", "0", "3", ",,c01,,s42,"}, {false, 3, {"c01", "s42"}, std::nullopt}},
      {{"--diag-child", "0", "3", "C01"}, {false, 3, {"C01"}, std::nullopt}},
      {{"--diag-child", "0", "3", " c01 "}, {false, 3, {" c01 "}, std::nullopt}},
      {{"--diag-child", "0", "0", "", ""}, {false, 0, {}, std::nullopt}},
      {{"--diag-child", "1", "1", "a", "R", "extra"}, {true, 1, {"a"}, "R"}},
      // only the first --diag-child counts
      {{"--diag-child", "1", "--diag-child", "x", "y"}, {true, 0, {"x"}, "y"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    EXPECT_EQ(aurvik::run_mode(cmd(c.args), r.modes()), 0);
    ASSERT_EQ(r.ran, "child");
    EXPECT_EQ(r.params, c.want) << testing::PrintToString(c.args);
  }
}

class System32Path : public testsupport::MachineTest {};

TEST_F(System32Path, FromTheSystemAndFallback) {
  EXPECT_EQ(aurvik::system32_path("curl.exe"), "C:\\Windows\\System32\\curl.exe");
  EXPECT_EQ(aurvik::powershell_path(),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");

  auto set = [](const nlohmann::json& patch) {
    testsupport::edit_state("settings.json", [&](nlohmann::json& s) { s.merge_patch(patch); });
  };
  // A folder of 259 units still fits the 260-unit buffer; 260 does not.
  const std::string fits = "D:\\" + std::string(256, 'a');
  set({{"system_directory", fits}});
  EXPECT_EQ(aurvik::system32_path("x"), fits + "\\x");
  set({{"system_directory", fits + "b"}});
  EXPECT_EQ(aurvik::system32_path("curl.exe"), "C:\\Windows\\System32\\curl.exe");
  set({{"system_directory", "E:\\Sys"}, {"faults", {{"GetSystemDirectoryW", 5}}}});
  EXPECT_EQ(aurvik::system32_path("curl.exe"), "C:\\Windows\\System32\\curl.exe");
}

} // namespace
