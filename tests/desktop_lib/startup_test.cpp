#include <gtest/gtest.h>

#include <fstream>

#include "common/running_flag.hpp"
#include "desktop/startup.hpp"
#include "machine_fixture.hpp"
#include "platform/env.hpp"

namespace {

using namespace aurvik;
namespace fs = std::filesystem;

class StartUpTest : public testsupport::MachineTest {};

// running.flag stays while the program runs and goes with its Exit event.
TEST_F(StartUpTest, RunningFlagGoesAtExit) {
  auto app = std::make_shared<platform::App>();
  app->data_dir = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";
  const fs::path flag = platform::host_path(*running_flag_path(app));
  fs::create_directories(flag.parent_path());
  std::ofstream(flag) << "1700000000";
  on_run_event(app, platform::shell::RunEvent::Ready);
  EXPECT_TRUE(fs::exists(flag));
  on_run_event(app, platform::shell::RunEvent::Exit);
  EXPECT_FALSE(fs::exists(flag));
}

TEST(StartUp, HiddenArgument) {
  EXPECT_TRUE(has_hidden_arg({"aurvik", "--hidden"}));
  EXPECT_TRUE(has_hidden_arg({"--hidden"})); // the program's path counts too
  EXPECT_TRUE(has_hidden_arg({"aurvik", "x", "--hidden", "y"}));
  EXPECT_FALSE(has_hidden_arg({"aurvik"}));
  EXPECT_FALSE(has_hidden_arg({"aurvik", "--Hidden", "-hidden", "--hidden=1", " --hidden"}));
}

} // namespace
