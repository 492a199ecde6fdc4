#pragma once
// Running one check of the table on a small simulated machine that a case
// shapes with `aurvik-machine set` conditions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "diag/check_table.hpp"
#include "diag/finding.hpp"
#include "diag/process_names.hpp"
#include "machine_fixture.hpp"
#include "sim_machine.hpp"

namespace checktest {

using Words = std::vector<std::string>;

// What a case expects of its check: nothing, or exactly this finding.
struct Expect {
  std::optional<aurvik::Finding> finding;
};
inline Expect none() { return {}; }
inline Expect found(std::string code, std::string level, std::optional<std::string> fix,
                    std::optional<std::string> detail) {
  return {
      aurvik::make_finding(std::move(code), std::move(level), std::move(fix), std::move(detail))};
}

inline std::string show(const std::optional<aurvik::Finding>& f) {
  return f ? aurvik::finding_json(*f) : "no finding";
}

// Runs the check of the table with this code.
inline std::optional<aurvik::Finding> run_check(const std::string& code,
                                                const aurvik::CheckContext& ctx = {}) {
  const aurvik::CheckEntry* entry = aurvik::find_check(code);
  EXPECT_NE(entry, nullptr) << code;
  return entry ? entry->check(ctx) : std::nullopt;
}

// Applies conditions to the current machine; a refused one fails the test.
inline void apply(const std::vector<Words>& conditions) {
  for (const auto& words : conditions) {
    const auto r = sim::apply_condition(words);
    ASSERT_EQ(r.code, 0) << words[0] << ": " << r.message;
  }
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One case of a table: a machine from `scenario`, shaped by `conditions` and
// `prepare`, and what the check gives with `ctx`.
struct Case {
  std::string name;
  std::string code;
  Expect expect;
  std::vector<Words> conditions = {};
  sim::Scenario scenario = {};
  aurvik::CheckContext ctx = {};
  std::function<void(const testsupport::TempMachine&)> prepare = {};
};

inline void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempMachine machine(c.scenario);
    apply(c.conditions);
    if (c.prepare)
      c.prepare(machine);
    const auto got = run_check(c.code, c.ctx);
    EXPECT_EQ(got, c.expect.finding)
        << c.name << ": got " << show(got) << ", expected " << show(c.expect.finding);
  }
}

} // namespace checktest

namespace checktest {

inline const char* const PROGRAM_EXE = "C:\\Program Files\\Aurvik\\Aurvik.exe";
inline const char* const PROGRAM_RESOURCES = "C:\\Program Files\\Aurvik\\resources";
inline const char* const PROGRAM_DATA = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";

// A machine made by `aurvik-machine create --scenario` from one of the
// scenario files, current while it lives, with the program installed on it.
class ScenarioMachine {
public:
  explicit ScenarioMachine(const std::string& file)
      : root_(testsupport::make_temp_dir("aurvik-scenario")),
        env_("AURVIK_MACHINE", root_.string()) {
    const std::string cmd = "'" + (testsupport::bin_dir() / "aurvik-machine").string() +
                            "' create --scenario '" AURVIK_FIXTURES_DIR "/scenarios/" + file +
                            "' '" + root_.string() + "' >/dev/null";
    created_ = std::system(cmd.c_str()) == 0;
    sim::reset_machine_cache();
    write_file(root_ / "C/Program Files/Aurvik/resources/engine" /
                   build_settings::ENGINE_INSTALLER_NAME,
               "MZ");
    std::filesystem::create_directories(root_ /
                                        "C/Users/player/AppData/Roaming/pro.pelloran.aurvik");
  }
  ~ScenarioMachine() {
    sim::reset_machine_cache();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  bool created() const { return created_; }
  const std::filesystem::path& root() const { return root_; }

  // The context a run of the program on this machine builds; `good` and
  // `good_engine` as a last good run left them.
  aurvik::CheckContext context(std::vector<std::string> good = {},
                               std::optional<std::string> good_engine = {}) const {
    aurvik::CheckContext ctx;
    ctx.processes = aurvik::running_process_names();
    ctx.good = std::move(good);
    ctx.data_dir = PROGRAM_DATA;
    ctx.resource_dir = PROGRAM_RESOURCES;
    ctx.exe_path = PROGRAM_EXE;
    ctx.good_engine = std::move(good_engine);
    return ctx;
  }

private:
  std::filesystem::path root_;
  testsupport::ScopedEnv env_;
  bool created_ = false;
};

} // namespace checktest
