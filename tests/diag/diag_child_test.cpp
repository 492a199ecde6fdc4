#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diag/check_fixture.hpp"
#include "diag/check_table.hpp"
#include "diag/diag_child.hpp"
#include "diag_fixture.hpp"
#include "golden.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using aurvik::CheckContext;
using aurvik::CheckEntry;
using aurvik::DiagChildParams;
using aurvik::Finding;

// --- the walk, over a table of fakes ----------------------------------------

std::optional<Finding> nothing(const CheckContext&) { return std::nullopt; }
std::optional<Finding> spaced_detail(const CheckContext&) {
  return aurvik::make_finding("s50", "warn", std::nullopt, "Sound Blaster Command, FxSound");
}
std::optional<Finding> line_break(const CheckContext&) {
  return aurvik::make_finding("s49", "info", "setup", "one\ntwo");
}
std::optional<Finding> almost_three_ms(const CheckContext&) {
  platform::sleep_ns(2'999'900); // the manual clock moves by exactly this
  return std::nullopt;
}
std::optional<Finding> context_echo(const CheckContext& ctx) {
  return aurvik::make_finding("c04", ctx.unclean ? "bad" : "info", std::nullopt,
                              std::to_string(ctx.crashes));
}

const CheckEntry FAKES[] = {
    {"c01", &almost_three_ms, 1}, {"c04", &context_echo, 1}, {"s49", &line_break, 1},
    {"s50", &spaced_detail, 2},   {"s67", &nothing, 1},
};

std::vector<std::string> walk(const std::vector<std::string>& skip, const CheckContext& ctx = {}) {
  std::vector<std::string> lines;
  aurvik::write_child_run(
      FAKES, ctx, skip, [] { return std::string(R"({"d":[],"e":null})"); },
      [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

class ChildWalk : public diagtest::DiagTest {};

TEST_F(ChildWalk, EveryLineIsOneRecordEndedByALineFeed) {
  CheckContext ctx;
  ctx.unclean = true;
  ctx.crashes = 3;
  EXPECT_EQ(
      walk({}, ctx),
      (std::vector<std::string>{
          "start c01\n",
          "done c01 2 null\n",
          "start c04\n",
          std::string(
              R"(done c04 0 {"id":"c04","level":"bad","fix":null,"detail":"3","shadow":false})") +
              "\n",
          "start s49\n",
          std::string(
              R"(done s49 0 {"id":"s49","level":"info","fix":"setup","detail":"one\ntwo","shadow":false})") +
              "\n",
          "start s50\n",
          std::string(
              R"(done s50 0 {"id":"s50","level":"warn","fix":null,"detail":"Sound Blaster Command, FxSound","shadow":false})") +
              "\n",
          "start s67\n",
          "done s67 0 null\n",
          "good {\"d\":[],\"e\":null}\n",
          "end\n",
      }));
}

TEST_F(ChildWalk, SkipListIsComparedByteForByte) {
  struct Case {
    std::vector<std::string> skip;
    std::vector<std::string> run;
  } cases[] = {
      {{}, {"c01", "c04", "s49", "s50", "s67"}},
      {{"c01", "s67", "x99"}, {"c04", "s49", "s50"}},
      {{"C01", "c4", "c01 "}, {"c01", "c04", "s49", "s50", "s67"}},
      {{"c01", "c04", "s49", "s50", "s67"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> started;
    for (const auto& line : walk(c.skip))
      if (line.starts_with("start "))
        started.push_back(line.substr(6, 3));
    EXPECT_EQ(started, c.run) << testing::PrintToString(c.skip);
  }
  EXPECT_EQ(walk({"c01", "c04", "s49", "s50", "s67"}),
            (std::vector<std::string>{"good {\"d\":[],\"e\":null}\n", "end\n"}));
}

TEST(ChildGoodState, DevicesFirstThenTheVersionOrNull) {
  EXPECT_EQ(aurvik::good_state_json({}, std::nullopt), R"({"d":[],"e":null})");
  EXPECT_EQ(aurvik::good_state_json({"{0.0.0.00000000}.{a}", "b"}, "1.4.2"),
            R"({"d":["{0.0.0.00000000}.{a}","b"],"e":"1.4.2"})");
}

// --- the context ------------------------------------------------------------

class ChildContext : public diagtest::DiagTest {};

TEST_F(ChildContext, GoodStateComesFromTheStoreWhichStaysUntouched) {
  struct Case {
    std::optional<std::string> file;
    std::vector<std::string> good;
    std::optional<std::string> good_engine;
  } cases[] = {
      {R"({"day":"","counts":{},"pending":[],"crashes":[],"good":["a","b"],"good_engine":"1.4.2"})",
       {"a", "b"},
       "1.4.2"},
      {R"({"day":"","counts":{},"pending":[],"crashes":[]})", {}, std::nullopt},
      {R"({"good":["a"],"good_engine":"1.4.2"})", {}, std::nullopt}, // not a store: empty
      {"not json", {}, std::nullopt},
      {std::nullopt, {}, std::nullopt},
  };
  testsupport::ScopedEnv appdata("APPDATA", "C:\\Users\\player\\AppData\\Roaming");
  for (const auto& c : cases) {
    fs::remove_all(data());
    if (c.file)
      write("diag.json", *c.file);
    DiagChildParams params{true, 5, {"c01"}, "C:\\Program Files\\Aurvik"};
    const CheckContext ctx = aurvik::build_child_context(params);
    EXPECT_EQ(ctx.good, c.good) << c.file.value_or("(none)");
    EXPECT_EQ(ctx.good_engine, c.good_engine) << c.file.value_or("(none)");
    EXPECT_EQ(read("diag.json"), c.file);
    EXPECT_EQ(ctx.data_dir, app->data_dir);
    EXPECT_EQ(ctx.resource_dir, "C:\\Program Files\\Aurvik");
    EXPECT_TRUE(ctx.unclean);
    EXPECT_EQ(ctx.crashes, 5u);
    ASSERT_TRUE(ctx.exe_path);
    EXPECT_FALSE(ctx.exe_path->empty());
  }
}

TEST_F(ChildContext, EmptyAppDataMeansNoDataFolder) {
  write("diag.json",
        R"({"day":"","counts":{},"pending":[],"crashes":[],"good":["a"],"good_engine":"1"})");
  testsupport::ScopedEnv appdata("APPDATA", "");
  const CheckContext ctx = aurvik::build_child_context({});
  EXPECT_EQ(ctx.data_dir, std::nullopt);
  EXPECT_TRUE(ctx.good.empty());
  EXPECT_EQ(ctx.good_engine, std::nullopt);
  EXPECT_EQ(ctx.resource_dir, std::nullopt);
}

// --- the real executable as a child on a simulated machine ------------------

struct ChildRun {
  uint32_t exit_code = 255;
  std::vector<std::string> lines; // standard output and standard error together
};

// Runs "aurvik --diag-child ARGS" with standard error sent into the same pipe,
// so anything it wrote there would show among the lines.
ChildRun run_child(const std::vector<std::string>& args) {
  std::string command = "exec \"$0\" --diag-child";
  for (size_t i = 0; i < args.size(); ++i)
    command += " \"$" + std::to_string(i + 1) + "\"";
  command += " 2>&1";
  platform::ProcessOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", command, (testsupport::bin_dir() / "aurvik").string()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.pipe_stdout = true;
  auto started = platform::start_process(options);
  EXPECT_TRUE(started);
  ChildRun out;
  if (!started)
    return out;
  std::string text;
  EXPECT_EQ(started->read_all(text, 1 << 20, 60000), platform::ReadStatus::Eof);
  out.exit_code = started->wait(60000).value_or(255);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.lines.push_back(line);
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return out;
}

// The lines with each check's time replaced, so the text can be compared.
std::string normalised(const std::vector<std::string>& lines) {
  static const std::regex ms(R"(^done (\S+) \d+ )");
  std::string out;
  for (const auto& l : lines)
    out += std::regex_replace(l, ms, "done $1 <ms> ") + "\n";
  return out;
}

void expect_golden(const std::string& name, const std::string& text) {
  testsupport::expect_golden_file(fs::path(AURVIK_FIXTURES_DIR) / "diag_child" / name, text);
}

class RealChild : public testsupport::MachineTest {};

TEST(RealChildOnFiveFaults, FullRunGivesFiftyEightLinesInTableOrder) {
  checktest::ScenarioMachine machine("five_faults.json");
  ASSERT_TRUE(machine.created());
  const auto out = run_child({"0", "0", "", checktest::PROGRAM_RESOURCES});
  EXPECT_EQ(out.exit_code, 0u);
  ASSERT_EQ(out.lines.size(), 58u);
  for (size_t i = 0; i < aurvik::CHECK_TABLE.size(); ++i) {
    const std::string code(aurvik::CHECK_TABLE[i].code);
    EXPECT_EQ(out.lines[2 * i], "start " + code);
    EXPECT_TRUE(out.lines[2 * i + 1].starts_with("done " + code + " ")) << out.lines[2 * i + 1];
  }
  expect_golden("full_run.txt", normalised(out.lines));
}

TEST_F(RealChild, EverythingSkippedGivesTwoLines) {
  std::string all;
  for (const auto& e : aurvik::CHECK_TABLE)
    all += std::string(e.code) + ",";
  const auto out = run_child({"0", "0", all, ""});
  EXPECT_EQ(out.exit_code, 0u);
  EXPECT_EQ(out.lines, (std::vector<std::string>{R"(good {"d":[],"e":null})", "end"}));
}

TEST(RealChildOnFiveFaults, UncleanWithTwoCrashesSkippingTwoCodes) {
  checktest::ScenarioMachine machine("five_faults.json");
  ASSERT_TRUE(machine.created());
  const auto out = run_child({"1", "2", "c01,,s42,", checktest::PROGRAM_RESOURCES});
  EXPECT_EQ(out.exit_code, 0u);
  ASSERT_EQ(out.lines.size(), 54u);
  expect_golden("unclean_two_crashes.txt", normalised(out.lines));
}

TEST_F(RealChild, AClosedPipeDoesNotStopTheWalkOrChangeTheExitCode) {
  // "--diag-child" as the last argument runs all the checks; its reader is gone
  // at once, so its writes fail. Its exit code comes back on another descriptor.
  platform::ProcessOptions options;
  options.program = "/bin/bash";
  options.args = {"-c", R"(exec 3>&1; ("$0" --diag-child 2>&3; echo "exit $?" >&3) | true)",
                  (testsupport::bin_dir() / "aurvik").string()};
  options.pipe_stdout = true;
  auto started = platform::start_process(options);
  ASSERT_TRUE(started);
  std::string text;
  EXPECT_EQ(started->read_all(text, 4096, 60000), platform::ReadStatus::Eof);
  EXPECT_EQ(text, "exit 0\n");
}

} // namespace
