#include <gtest/gtest.h>

#include <fstream>

#include "backup/backup_machine.hpp"
#include "backup/backup_store.hpp"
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

class ExitSteps : public testbackup::BackupMachine {};

// The quit writes the backup that a full data folder refused last.
TEST_F(ExitSteps, TheExitWritesTheRefusedBackup) {
  auto app = std::make_shared<platform::App>();
  ASSERT_TRUE(backup_save("[1]", "a"));
  testsupport::force_fault("WriteFile:backup.json", 112);
  ASSERT_FALSE(backup_save("[2]", "b"));
  testsupport::force_fault("WriteFile:backup.json", 0);
  EXPECT_EQ(backup_load(), "[1]");
  on_run_event(app, platform::shell::RunEvent::Exit);
  EXPECT_EQ(backup_load(), "[2]");
}

TEST(StartUp, HiddenArgument) {
  EXPECT_TRUE(has_hidden_arg({"aurvik", "--hidden"}));
  EXPECT_TRUE(has_hidden_arg({"--hidden"})); // the program's path counts too
  EXPECT_TRUE(has_hidden_arg({"aurvik", "x", "--hidden", "y"}));
  EXPECT_FALSE(has_hidden_arg({"aurvik"}));
  EXPECT_FALSE(has_hidden_arg({"aurvik", "--Hidden", "-hidden", "--hidden=1", " --hidden"}));
}

} // namespace
