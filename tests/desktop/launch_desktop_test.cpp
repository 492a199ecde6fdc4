// Starting the program: a hidden start and the second launch that shows it,
// a shell that cannot be built, a malformed hand-over between instances, the
// start-with-system entry, and local storage kept across a restart.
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

TEST_F(DesktopTest, HiddenStartStaysHiddenUntilASecondLaunchShowsIt) {
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(probe_->window()["visible"], false);
  // The tray is up; its tooltip may already follow the page's tray_state.
  EXPECT_EQ(probe_->tray()["tooltip"].get<std::string>().rfind("Aurvik", 0), 0u);

  // A second launch hands over and ends with 0; "--hidden" there means nothing.
  Child second = launch({"--hidden"});
  EXPECT_EQ(second.wait(20000), 0);
  EXPECT_TRUE(wait_visible(true));
  EXPECT_FALSE(app_.wait(0).has_value()) << "the first instance must keep running";
}

TEST_F(DesktopTest, AShellThatCannotBeBuiltEndsWithAnErrorCode) {
  env_["DISPLAY"] = "";
  app_ = launch();
  const auto code = app_.wait(20000);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  const std::string text = read_text(work_ / "app.log");
  EXPECT_NE(text.find("error while running Aurvik: cannot open the display"), std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(data_dir() / "running.flag"));
}

TEST_F(DesktopTest, MalformedHandOverIsIgnored) {
  app_ = launch({"--hidden"});
  ASSERT_TRUE(wait_ready());
  std::string sock;
  for (const auto& e : fs::directory_iterator(work_ / "run"))
    if (e.path().extension() == ".sock")
      sock = e.path().string();
  ASSERT_FALSE(sock.empty());
  for (const char* junk : {"not json\n", "{\"args\": 5}\n", "{\"args\": [1], \"cwd\": \"/\"}\n",
                           "{\"args\": [], \"cwd\": 7}\n", "\n"})
    EXPECT_EQ(send_unix(sock, junk), "") << junk;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(probe_->window()["visible"], false);
  EXPECT_FALSE(app_.wait(0).has_value());
}

// The start-with-system entry as the system's Run key holds it; none when absent.
std::optional<std::string> run_entry() {
  sim::reset_machine_cache();
  namespace reg = platform::reg;
  auto key =
      reg::open_key(reg::Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                    reg::KEY_QUERY_VALUE_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (!key)
    return std::nullopt;
  auto text = reg::query_text(*key, "Aurvik");
  if (!text)
    return std::nullopt;
  return *text;
}

TEST_F(DesktopTest, StartWithTheSystemFollowsThePreferences) {
  start_driver();
  EXPECT_FALSE(run_entry());
  EXPECT_EQ(invoke("set_app_prefs",
                   {{"autostart", true}, {"tray", true}, {"hotkey", ""}, {"lang", "en"}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(run_entry(), "\"" + program().string() + "\" --hidden");
  EXPECT_EQ(invoke("set_app_prefs",
                   {{"autostart", false}, {"tray", true}, {"hotkey", ""}, {"lang", "en"}}),
            json({{"ok", nullptr}}));
  EXPECT_FALSE(run_entry());
}

TEST_F(DesktopTest, LocalStorageSurvivesARestart) {
  start_driver();
  EXPECT_EQ(driver_->run("localStorage.setItem('aurvik-e2e', 'kept'); return "
                         "localStorage.getItem('aurvik-e2e');"),
            "kept");
  // Quit the way a user does, at once, and start again.
  (void)probe_->ask({{"op", "tray-menu"}, {"id", "quit"}});
  ASSERT_TRUE(wait_until([&] { return !probe_->ask({{"op", "window"}}).has_value(); }, 15000));
  driver_->end_session();
  ASSERT_TRUE(driver_->new_session(program(), {})) << driver_->last_error();
  EXPECT_EQ(driver_->run("return localStorage.getItem('aurvik-e2e');"), "kept");
}

} // namespace
