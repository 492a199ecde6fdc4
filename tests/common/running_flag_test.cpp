#include <gtest/gtest.h>

#include <fstream>

#include "common/running_flag.hpp"
#include "machine_fixture.hpp"
#include "platform/env.hpp"

namespace {

using namespace aurvik;
namespace fs = std::filesystem;

class RunningFlagTest : public testsupport::MachineTest {};

TEST_F(RunningFlagTest, PathAndDeletion) {
  auto app = std::make_shared<platform::App>();
  EXPECT_FALSE(running_flag_path(app).has_value());
  clear_running_flag(app); // no folder: nothing, no fault

  app->data_dir = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";
  ASSERT_EQ(running_flag_path(app),
            "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik\\running.flag");
  const fs::path flag = platform::host_path(*running_flag_path(app));
  EXPECT_EQ(flag, c("Users/player/AppData/Roaming/pro.pelloran.aurvik/running.flag"));
  clear_running_flag(app); // no file yet
  fs::create_directories(flag.parent_path());
  std::ofstream(flag) << "1700000000";
  clear_running_flag(app);
  EXPECT_FALSE(fs::exists(flag));
  // A folder in its place is not removed.
  fs::create_directories(flag);
  clear_running_flag(app);
  EXPECT_TRUE(fs::is_directory(flag));
}

} // namespace
