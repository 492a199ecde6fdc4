#pragma once
// Runs of the diagnostic runner against fake children: small shell scripts
// that write what a test needs on standard output and record their arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diag_runner.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_store.hpp"
#include "machine_fixture.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"
#include "sim_machine.hpp"

namespace diagtest {

inline constexpr const char* PLAYER_DATA =
    "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";

// A machine whose clocks run `scale` times faster than real time, so the
// runner's real deadline passes in a fraction of a second. The scale is read
// once per process: ctest runs every test in a process of its own.
class RunnerTest : public testsupport::MachineTest {
protected:
  virtual double time_scale() const { return 5.0; }
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.time_scale = time_scale();
    return s;
  }
  void SetUp() override {
    MachineTest::SetUp();
    if (sim::time_scale() != time_scale())
      GTEST_SKIP() << "needs a process of its own (run it through ctest)";
    app = std::make_shared<platform::App>();
    app->data_dir = PLAYER_DATA;
    app->resource_dir = "C:\\Program Files\\Aurvik";
    app->manage(std::make_shared<aurvik::DiagState>());
  }
  void TearDown() override {
    aurvik::set_diag_child_program_for_tests(std::nullopt);
    app.reset();
    MachineTest::TearDown();
  }

  // Makes a script the runner's child; `body` is shell. "$@" are the runner's
  // arguments; the script leaves them in args.txt, one a line.
  void fake_child(const std::string& body) {
    const auto path = root() / "fake-child.sh";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args_path().string() << "'\n"
                        << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    aurvik::set_diag_child_program_for_tests(path.string());
  }
  std::filesystem::path args_path() const { return root() / "args.txt"; }
  std::vector<std::string> child_args() const {
    std::ifstream in(args_path());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

  std::filesystem::path data() const { return platform::host_path(PLAYER_DATA); }
  void write_store(const std::string& text) const {
    std::filesystem::create_directories(data());
    std::ofstream(data() / "diag.json", std::ios::binary) << text;
  }
  aurvik::Stored stored() const { return aurvik::load_diag_store(app); }
  aurvik::DiagState& state() const { return app->state<aurvik::DiagState>(); }

  platform::AppHandle app;
};

} // namespace diagtest
