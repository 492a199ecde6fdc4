// The system's own tools and devices that the program relies on, as the
// program reaches them. Wine has them only in part; where it differs from
// Windows the test says so and is skipped there.
#include <gtest/gtest.h>

#include "engine_setup/elevation.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/scheduled_task.hpp"
#include "wine.hpp"

namespace {

using testwin::under_wine;

TEST(WindowsTools, SchtasksTellsAMissingTask) {
  if (under_wine())
    GTEST_SKIP() << "Wine's schtasks.exe exits 0 for a query of a task that does not exist "
                    "and registers no task from a definition";
  EXPECT_EQ(aurvik::run_schtasks({"/Query", "/TN", "Aurvik No Such Task"}), 1u);
  EXPECT_EQ(
      aurvik::run_schtasks({"/Query", "/TN", "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag"}), 0u);
}

TEST(WindowsTools, PowerShellHandsBackTheScriptsExitCode) {
  if (under_wine())
    GTEST_SKIP() << "Wine's powershell.exe is a stub: it runs no script and exits 0";
  struct Case {
    const char* script;
    uint32_t code;
  };
  for (const Case& c : {Case{"exit 7", 7}, Case{"exit 0", 0}, Case{"throw 'x'", 1}}) {
    auto code = aurvik::run_powershell_script(c.script);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, c.code) << c.script;
  }
}

TEST(WindowsDevices, PlaybackDevicesAreListedInTheRegistry) {
  if (under_wine())
    GTEST_SKIP() << "Wine keeps no playback devices in the registry without a sound driver, "
                    "and its drivers write no effect properties";
  auto [opened, root] = aurvik::open_render_key();
  ASSERT_TRUE(opened);
  for (const std::string& id : aurvik::render_device_ids(root))
    EXPECT_TRUE(platform::reg::open_key(root, id, platform::reg::KEY_READ_ACCESS)) << id;
}

} // namespace
