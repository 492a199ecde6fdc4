#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "file_bytes.hpp"

namespace {

using namespace checktest;
namespace fs = std::filesystem;

// Every finding of one run of the whole table, in table order, as JSON.
std::vector<std::string> run_all(const aurvik::CheckContext& ctx) {
  std::vector<std::string> out;
  for (const auto& entry : aurvik::CHECK_TABLE)
    if (auto f = entry.check(ctx))
      out.push_back(aurvik::finding_json(*f));
  return out;
}

// Every file of the machine with its bytes: what a run must leave as it was.
std::map<std::string, std::string> machine_files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink() || !e.is_regular_file())
      continue; // the stand-in tools are links to the built binaries
    files[fs::relative(e.path(), root).string()] = testsupport::read_text(e.path());
  }
  return files;
}

std::string lower(std::string s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(CheckScenarios, ThreeMachines) {
  struct Case {
    std::string file;
    std::vector<std::string> good;
    std::vector<std::string> findings;
  } cases[] = {
      {"healthy_with_engine.json",
       {"{0.0.0.00000000}.{4d2a9c10-7e3b-4f51-a6c8-0b9e1d2f3a41}",
        "{0.0.0.00000000}.{4d2a9c10-7e3b-4f51-a6c8-0b9e1d2f3a42}"},
       {}},
      {"engine_missing.json",
       {},
       {R"({"id":"s42","level":"bad","fix":"setup","detail":null,"shadow":false})"}},
      {"five_faults.json",
       {"{0.0.0.00000000}.{6f4c1e32-9a5d-4b73-88ea-2db03f415c61}",
        "{0.0.0.00000000}.{6f4c1e32-9a5d-4b73-88ea-2db03f415c62}"},
       {R"({"id":"c02","level":"warn","fix":null,"detail":"109","shadow":false})",
        R"({"id":"c08","level":"warn","fix":null,"detail":"300","shadow":false})",
        R"({"id":"s45","level":"bad","fix":"setup","detail":"1","shadow":false})",
        R"({"id":"s50","level":"warn","fix":null,"detail":"FxSound","shadow":false})",
        R"({"id":"s51","level":"bad","fix":"setup","detail":null,"shadow":false})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScenarioMachine machine(c.file);
    ASSERT_TRUE(machine.created());
    std::vector<std::string> good;
    for (const auto& id : c.good)
      good.push_back(lower(id));
    const auto ctx =
        machine.context(good, c.good.empty() ? std::nullopt : std::optional<std::string>("1.4.2"));
    const auto before = machine_files(machine.root());
    EXPECT_EQ(run_all(ctx), c.findings);
    // Nothing started, nothing sent (the stand-ins would log it), nothing
    // written: c07's test file is gone again.
    EXPECT_EQ(machine_files(machine.root()), before);
  }
}

// Each condition the checks need can be put on a machine from the command line.
TEST(CheckScenarios, ConditionsFromTheCommandLine) {
  ScenarioMachine machine("engine_missing.json");
  ASSERT_TRUE(machine.created());
  const std::string tool = "'" + (testsupport::bin_dir() / "aurvik-machine").string() + "' set '" +
                           machine.root().string() + "' ";
  const char* const conditions[] = {
      "webview user 98.0.1108.43",
      "webview wow64 none",
      "disk-free 1048576",
      "power saver-on",
      "autostart '\"C:\\Users\\player\\Desktop\\Aurvik.exe\"' --hidden",
      "process running Voicemeeter.exe",
      "service AudioEndpointBuilder stopped",
      "game-output '{0.0.0.00000000}.{5e3b0d21-8f4c-4a62-b7d9-1caf2e304b52}'",
      "value 'HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion' CurrentBuildNumber sz 17134",
  };
  for (const char* condition : conditions)
    ASSERT_EQ(std::system((tool + condition + " >/dev/null").c_str()), 0) << condition;
  EXPECT_NE(std::system((tool + "webview elsewhere 1.0 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + "value HKXX\\Software x sz 1 2>/dev/null").c_str()), 0);
  sim::reset_machine_cache();

  const auto got = run_all(machine.context());
  const std::vector<std::string> want = {
      R"({"id":"c01","level":"warn","fix":null,"detail":"17134","shadow":false})",
      R"({"id":"c02","level":"warn","fix":null,"detail":"98","shadow":false})",
      R"({"id":"c08","level":"warn","fix":null,"detail":"1","shadow":false})",
      R"({"id":"c18","level":"warn","fix":"autostart","detail":null,"shadow":false})",
      R"({"id":"c19","level":"info","fix":null,"detail":null,"shadow":false})",
      R"({"id":"s42","level":"bad","fix":"setup","detail":null,"shadow":false})",
      R"({"id":"s62","level":"bad","fix":"setup","detail":null,"shadow":false})",
      R"({"id":"s50","level":"warn","fix":null,"detail":"Voicemeeter","shadow":false})",
      R"({"id":"s64","level":"warn","fix":null,"detail":null,"shadow":false})",
  };
  EXPECT_EQ(got, want);
}

// A scenario whose condition cannot be applied is refused as a usage error.
TEST(CheckScenarios, RefusedCondition) {
  const auto dir = testsupport::make_temp_dir("aurvik-bad-scenario");
  write_file(dir / "bad.json", R"({"conditions": [["webview", "somewhere", "120.0"]]})");
  const std::string cmd = "'" + (testsupport::bin_dir() / "aurvik-machine").string() +
                          "' create --scenario '" + (dir / "bad.json").string() + "' '" +
                          (dir / "m").string() + "' 2>/dev/null >/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

} // namespace
