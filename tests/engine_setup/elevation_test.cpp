// Elevated runs through the machine's powershell.exe: the script the program
// sends, what reaches the elevated process, and the texts the interface gets.
#include <gtest/gtest.h>

#include <fstream>

#include "common/powershell_text.hpp"
#include "engine_setup/elevation.hpp"
#include "machine_fixture.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"
#include "platform/registry.hpp"
#include "report/report_queue.hpp"
#include "report/statistics_switch.hpp"
#include "result_side.hpp"
#include "sim_machine.hpp"
#include "sound/setup_commands.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;
using testsupport::fake_program;
using testsupport::fake_runs;

namespace {

TEST(PowershellQuoting, DoublesEverySingleQuoteAndNothingElse) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"", "''"},
      {"C:\\Program Files\\Aurvik\\aurvik.exe", "'C:\\Program Files\\Aurvik\\aurvik.exe'"},
      {"C:\\Player's\\a.exe", "'C:\\Player''s\\a.exe'"},
      {"''", "''''''"},
      // U+2018..U+201B each doubled; U+201C (a double quote) left alone.
      {"\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9C",
       "'\xE2\x80\x98\xE2\x80\x98\xE2\x80\x99\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2"
       "\x80\x9B\xE2\x80\x9C'"},
      {"$env:x \"y\" `z`", "'$env:x \"y\" `z`'"},
      {"a\xFF"
       "b",
       "'a\xEF\xBF\xBD"
       "b'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(common::powershell_quoted(c.text), c.quoted) << c.text;
}

TEST(ElevationScript, StopsOnErrorsAndLeavesAnEmptyArgumentListOut) {
  EXPECT_EQ(aurvik::elevation_script("C:\\A'b\\aurvik.exe", "--setup-engine"),
            "try { $p = Start-Process -FilePath 'C:\\A''b\\aurvik.exe' -ArgumentList "
            "'--setup-engine' -Verb RunAs -Wait -PassThru -ErrorAction Stop } catch { exit 1 }; "
            "if ($null -eq $p) { exit 1 }; exit $p.ExitCode");
  EXPECT_EQ(aurvik::elevation_script("C:\\E\\Configurator.exe", ""),
            "try { $p = Start-Process -FilePath 'C:\\E\\Configurator.exe' -Verb RunAs -Wait "
            "-PassThru -ErrorAction Stop } catch { exit 1 }; if ($null -eq $p) { exit 1 }; exit "
            "$p.ExitCode");
}

TEST(SetupExitCodes, BecomeTheTextsTheInterfaceLooksFor) {
  const std::pair<uint32_t, const char*> cases[] = {
      {2, "no playback device"},  {3, "rolled back"},         {4, "blocked device"},
      {1, "cancelled or failed"}, {7, "cancelled or failed"}, {255, "cancelled or failed"}};
  EXPECT_TRUE(aurvik::setup_result_from_exit_code(0).ok());
  for (const auto& [code, text] : cases) {
    const auto r = aurvik::setup_result_from_exit_code(code);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), text) << code;
  }
}

class ElevatedRunTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    dir = testsupport::make_temp_dir("aurvik-elevation");
  }
  void TearDown() override {
    sim::override_current_exe({});
    std::error_code ec;
    fs::remove_all(dir, ec);
    MachineTest::TearDown();
  }
  fs::path dir;
};

TEST_F(ElevatedRunTest, QuotesAndBlanksInThePathReachTheElevatedRunUnchanged) {
  const fs::path folder = dir / "Player's \xE2\x80\x99quoted\xE2\x80\x98 folder";
  const fs::path target = fake_program(folder, "aurvik.exe", 0);
  EXPECT_TRUE(aurvik::run_elevated(target.string(), "--remove-engine").ok());
  EXPECT_EQ(fake_runs(target), std::vector<std::string>{"admin|--remove-engine"});
  const auto prompts = testsupport::machine_log("elevation.log");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(prompts[0])["program"], target.string());
}

TEST_F(ElevatedRunTest, ARefusedPromptOrAFailedStartIsNeverSuccess) {
  const fs::path ok = fake_program(dir, "ok.exe", 0);
  const fs::path fails = fake_program(dir, "fails.exe", 3);
  EXPECT_TRUE(aurvik::run_elevated(ok.string(), "").ok());
  EXPECT_EQ(testsupport::error_of(aurvik::run_elevated(fails.string(), "x")),
            "cancelled or failed");
  EXPECT_EQ(testsupport::error_of(aurvik::run_elevated((dir / "missing.exe").string(), "x")),
            "cancelled or failed");
  set({"prompt", "refuse"});
  EXPECT_EQ(testsupport::error_of(aurvik::run_elevated(ok.string(), "")), "cancelled or failed");
  EXPECT_EQ(fake_runs(ok).size(), 1u);
  // PowerShell that cannot start: its launch error's text.
  testsupport::force_fault("start_process:powershell.exe", 2);
  EXPECT_EQ(testsupport::error_of(aurvik::run_elevated(ok.string(), "")),
            "The system cannot find the file specified. (os error 2)");
}

TEST_F(ElevatedRunTest, DevicePickerNeedsTheEngineAndItsConfigurator) {
  EXPECT_EQ(testsupport::error_of(aurvik::open_device_picker()), "engine not installed");
  const fs::path engine = MachineTest::c("Program Files/EqualizerAPO");
  fs::create_directories(engine / "config");
  {
    sim::SetupScope scope;
    auto key = platform::reg::create_key(
        platform::reg::Hive::LocalMachine, "SOFTWARE\\EqualizerAPO",
        platform::reg::KEY_ALL_ACCESS_ACCESS | platform::reg::KEY_WOW64_64KEY_ACCESS);
    ASSERT_TRUE(key);
    ASSERT_TRUE(platform::reg::set_text(*key, "InstallPath", "C:\\Program Files\\EqualizerAPO"));
  }
  fs::create_directories(engine / "Configurator.exe"); // a folder of that name does not count
  EXPECT_EQ(testsupport::error_of(aurvik::open_device_picker()), "device picker not found");
  EXPECT_TRUE(testsupport::tool_calls("powershell.exe").empty());
  fs::remove(engine / "Configurator.exe");
  fs::create_symlink(testsupport::bin_dir() / "Configurator.exe", engine / "Configurator.exe");
  EXPECT_TRUE(aurvik::sound_open_devices().ok());
  const auto opened = testsupport::tool_calls("Configurator.exe");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["token"], "admin");
  EXPECT_EQ(opened[0]["argv"], nlohmann::json::array());
}

// sound_install through an elevated program that exits with a given code:
// the answer, and what the report queue holds with statistics on and off.
TEST_F(ElevatedRunTest, SoundInstallAnswersAndReportsTheOutcome) {
  auto app = std::make_shared<platform::App>();
  app->data_dir = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";
  struct Case {
    int exit;
    const char* error; // none for success
    const char* word;
  };
  const Case cases[] = {{0, nullptr, "ok"},
                        {2, "no playback device", "nodevice"},
                        {3, "rolled back", "rolled_back"},
                        {4, "blocked device", "blocked"},
                        {1, "cancelled or failed", "cancelled"},
                        {7, "cancelled or failed", "cancelled"}};
  std::vector<std::string> words;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    const fs::path self = fake_program(dir / std::to_string(c.exit), "aurvik", c.exit);
    sim::override_current_exe(self);
    aurvik::set_statistics(app, true);
    const auto r = aurvik::sound_install(app);
    if (c.error)
      EXPECT_EQ(testsupport::error_of(r), c.error);
    else
      EXPECT_TRUE(r.ok() && r->is_null());
    EXPECT_EQ(fake_runs(self), std::vector<std::string>{"admin|--setup-engine"});
    words.push_back(c.word);
  }
  // PowerShell that cannot start: the launch error's text, reported as "failed".
  testsupport::force_fault("start_process:powershell.exe", 5);
  EXPECT_EQ(testsupport::error_of(aurvik::sound_install(app)), "Access is denied. (os error 5)");
  words.push_back("failed");
  // With statistics off the answer is the same and nothing is queued.
  aurvik::set_statistics(app, false);
  EXPECT_EQ(testsupport::error_of(aurvik::sound_install(app)), "Access is denied. (os error 5)");

  std::vector<std::string> queued;
  for (const auto& ev : aurvik::load_report_queue(app).ev) {
    EXPECT_EQ(ev["k"], "setup");
    queued.push_back(ev["r"].get<std::string>());
  }
  EXPECT_EQ(queued, words);
}

TEST_F(ElevatedRunTest, SoundRemoveReadsEveryNonZeroCodeAsCancelled) {
  const fs::path self = fake_program(dir, "aurvik", 3);
  sim::override_current_exe(self);
  EXPECT_EQ(testsupport::error_of(aurvik::sound_remove()), "cancelled or failed");
  EXPECT_EQ(fake_runs(self), std::vector<std::string>{"admin|--remove-engine"});
}

} // namespace
