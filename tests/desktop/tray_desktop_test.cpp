// The tray: closing hides the window to it and a tray click brings it back,
// its quit ends the program cleanly, and with the tray off closing ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "build_settings.hpp"
#include "desktop_fixture.hpp"
#include "desktop_harness.hpp"
#include "https_peer.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

TEST_F(DesktopTest, ClosingHidesToTheTrayAndATrayClickBringsItBack) {
  start_driver();
  ASSERT_TRUE(wait_visible(true));
  record_events({"aurvik-visible"});
  driver_->run("window.__AURVIK__.window.close(); return true;");
  ASSERT_TRUE(wait_visible(false));
  EXPECT_EQ(probe_->window()["webview_visible"], false);
  EXPECT_TRUE(wait_until([&] { return recorded("aurvik-visible") == json::array({false}); }, 10000))
      << recorded("aurvik-visible").dump();
  // A right click opens only the menu; a left click (released) shows the window.
  probe_->ask({{"op", "tray-click"}, {"button", "right"}, {"state", "up"}});
  probe_->ask({{"op", "tray-click"}, {"button", "left"}, {"state", "down"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(probe_->window()["visible"], false);
  probe_->ask({{"op", "tray-click"}, {"button", "left"}, {"state", "up"}});
  ASSERT_TRUE(wait_visible(true));
  EXPECT_EQ(probe_->window()["webview_visible"], true);
  EXPECT_TRUE(wait_until(
      [&] {
        return recorded("aurvik-visible") == json::array({false, true});
      },
      10000))
      << recorded("aurvik-visible").dump();
}

TEST_F(DesktopTest, QuitFromTheTrayDeletesTheRunningFlagAndExitsZero) {
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "running.flag") << "1700000000";
  app_ = launch();
  ASSERT_TRUE(wait_ready());
  // The program may end before the probe answers.
  (void)probe_->ask({{"op", "tray-menu"}, {"id", "quit"}});
  EXPECT_EQ(app_.wait(20000), 0);
  EXPECT_FALSE(fs::exists(data_dir() / "running.flag"));
}

TEST_F(DesktopTest, ClosingWithTheTrayOffEndsTheProgram) {
  start_driver();
  std::ofstream(data_dir() / "running.flag") << "1700000000";
  ASSERT_EQ(invoke("set_app_prefs",
                   {{"autostart", false}, {"tray", false}, {"hotkey", ""}, {"lang", "ru"}}),
            json({{"ok", nullptr}}));
  driver_->run("window.__AURVIK__.window.close(); return true;");
  // The program's exit event deletes the flag.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(data_dir() / "running.flag"); }, 15000));
  EXPECT_TRUE(wait_until([&] { return !probe_->ask({{"op", "window"}}).has_value(); }, 15000));
}

} // namespace
