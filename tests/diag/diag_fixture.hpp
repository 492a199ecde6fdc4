#pragma once
// A fresh simulated machine, an application handle whose data folder is the
// player's roaming folder, and a manual clock.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "diag/diag_state.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"
#include "platform/time.hpp"
#include "report/statistics_switch.hpp"

namespace diagtest {

// 2026-03-14 12:00:00 UTC.
inline constexpr int64_t START_UNIX = 1773489600;
inline const char* const START_DAY = "2026-03-14";

class DiagTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    platform::manual_clock_enable(START_UNIX);
    app = std::make_shared<platform::App>();
    app->data_dir = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";
    app->manage(std::make_shared<aurvik::DiagState>());
  }
  void TearDown() override {
    platform::manual_clock_disable();
    app.reset();
    MachineTest::TearDown();
  }

  // The host folder behind app->data_dir.
  std::filesystem::path data() const { return platform::host_path(app->data_dir); }

  std::optional<std::string> read(const std::string& name) const {
    return testsupport::read_bytes(data() / name);
  }

  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(data());
    std::ofstream out(data() / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  aurvik::DiagState& state() const { return app->state<aurvik::DiagState>(); }

  static void set_clock(int64_t unix_seconds) { platform::manual_clock_enable(unix_seconds); }

  platform::AppHandle app;
};

} // namespace diagtest
