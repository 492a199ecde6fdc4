// The engine switches, the start line and the repair task's definition and
// registration.
#include <gtest/gtest.h>

#include <fstream>

#include "engine_setup/repair_task.hpp"
#include "engine_setup/setup_mode.hpp"
#include "machine_fixture.hpp"
#include "platform/text.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;
using aurvik::EngineRun;

namespace {

TEST(EngineSwitches, FollowTheirPrecedenceAndMatchWholeArguments) {
  struct Case {
    std::vector<std::string> args;
    EngineRun run;
  };
  const Case cases[] = {
      {{"aurvik.exe"}, EngineRun::None},
      {{"aurvik.exe", "--hidden", "--automation"}, EngineRun::None},
      {{"aurvik.exe", "--Setup-Engine", "--setup-engine=1", " --setup-engine"}, EngineRun::None},
      {{"aurvik.exe", "--attach-engine"}, EngineRun::Attach},
      {{"aurvik.exe", "--attach-engine", "--setup-engine"}, EngineRun::Setup},
      {{"aurvik.exe", "--setup-engine", "--remove-engine"}, EngineRun::Removal},
      {{"aurvik.exe", "--remove-engine", "--restore-original"}, EngineRun::RestoreOriginal},
      {{"aurvik.exe", "--restore-original", "--repair-sound"}, EngineRun::Repair},
      {{"aurvik.exe", "--repair-sound", "--neutral", "--setup-engine"}, EngineRun::Neutral},
      // The program's own path takes part in the search.
      {{"--setup-engine"}, EngineRun::Setup},
  };
  for (const Case& c : cases)
    EXPECT_EQ(aurvik::choose_engine_run(c.args), c.run) << c.args.back();
}

TEST(EngineSwitches, EachRunIsHandedItsFlagsAndAMissingRunFails) {
  std::vector<std::string> calls;
  aurvik::EngineRuns runs;
  runs.neutral = [&] { return calls.push_back("neutral"), 0; };
  runs.removal = [&](const std::vector<std::string>&, bool restore) {
    return calls.push_back(restore ? "restore" : "remove"), 1;
  };
  runs.setup = [&](const std::vector<std::string>&, bool install) {
    return calls.push_back(install ? "setup" : "attach"), 3;
  };
  using Pair = std::pair<bool, int32_t>;
  EXPECT_EQ(aurvik::engine_setup_main({"a"}, runs), Pair(false, 0));
  EXPECT_EQ(aurvik::engine_setup_main({"a", "--neutral", "--setup-engine"}, runs), Pair(true, 0));
  EXPECT_EQ(aurvik::engine_setup_main({"a", "--restore-original"}, runs), Pair(true, 1));
  EXPECT_EQ(aurvik::engine_setup_main({"a", "--remove-engine"}, runs), Pair(true, 1));
  EXPECT_EQ(aurvik::engine_setup_main({"a", "--setup-engine"}, runs), Pair(true, 3));
  EXPECT_EQ(aurvik::engine_setup_main({"a", "--attach-engine"}, runs), Pair(true, 3));
  EXPECT_EQ(calls, (std::vector<std::string>{"neutral", "restore", "remove", "setup", "attach"}));
  // A run this build does not have is a failed run, never the desktop.
  EXPECT_EQ(aurvik::engine_setup_main({"a", "--repair-sound"}, runs), Pair(true, 1));
}

TEST(SetupStartLine, QuotesEveryArgumentAfterTheProgram) {
  EXPECT_EQ(aurvik::setup_start_line({"C:\\a\\aurvik.exe", "--setup-engine"}),
            "start [\"--setup-engine\"] v1.8.0");
  EXPECT_EQ(aurvik::setup_start_line({"p"}), "start [] v1.8.0");
  EXPECT_EQ(aurvik::setup_start_line({"p", "a\"b\\c", "x\ny\t\x01"}),
            "start [\"a\\\"b\\\\c\", \"x\\ny\\t\\x01\"] v1.8.0");
}

TEST(RepairTask, DefinitionIsUtf16BehindItsMarkWithTheEscapedPath) {
  const std::string path = "C:\\Games & Tools\\<Aurvik> \"1\"\\aurvik.exe";
  const std::string golden =
      testsupport::read_text(fs::path(AURVIK_FIXTURES_DIR) / "repair_task" / "repair-task.xml");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(aurvik::repair_task_xml(path), golden);
  const std::string bytes = aurvik::repair_task_file_bytes(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  EXPECT_EQ(platform::utf16_to_utf8(units), golden);
}

class RepairTaskRegistration : public testsupport::MachineTest {
protected:
  fs::path xml() const { return c("ProgramData/Aurvik/repair-task.xml"); }
  std::optional<nlohmann::json> task() const {
    const std::string text = testsupport::read_text(root() / "tasks" / "aurvik_sound_repair.json");
    if (text.empty())
      return std::nullopt;
    return nlohmann::json::parse(text);
  }
};

TEST_F(RepairTaskRegistration, RegistersTheProgramsOwnPathWhateverStoodThere) {
  const std::string self = "C:\\Program Files\\Aurvik\\aurvik.exe";
  // A user cannot register it: the file is written, schtasks refuses.
  EXPECT_EQ(aurvik::register_repair_task(self), std::optional<bool>(false));
  EXPECT_FALSE(fs::exists(xml()));

  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  fs::create_directories(xml().parent_path());
  std::ofstream(xml(), std::ios::binary) << "planted";
  EXPECT_EQ(aurvik::register_repair_task(self), std::optional<bool>(true));
  ASSERT_TRUE(task());
  EXPECT_EQ((*task())["command"], "\"" + self + "\"");
  EXPECT_EQ((*task())["user_id"], "S-1-5-18");
  EXPECT_FALSE(fs::exists(xml())) << "deleted after the registration";

  // A link there is never written through, and schtasks is not run.
  fs::remove(root() / "tasks" / "aurvik_sound_repair.json");
  const fs::path target = root() / "elsewhere.xml";
  fs::create_symlink(target, xml());
  const size_t calls = testsupport::tool_calls("schtasks.exe").size();
  EXPECT_EQ(aurvik::register_repair_task(self), std::nullopt);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(task());
  EXPECT_EQ(testsupport::tool_calls("schtasks.exe").size(), calls);
}

// The program's own new file that a full disk could not take goes again,
// with no line and no schtasks; a name planted there is still refused with
// its line.
TEST_F(RepairTaskRegistration, AFailedWriteOfItsOwnFileLeavesNothingAndSaysNothing) {
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  const fs::path log = c("ProgramData/Aurvik/setup.log");
  const std::string self = "C:\\Program Files\\Aurvik\\aurvik.exe";
  const size_t calls = testsupport::tool_calls("schtasks.exe").size();
  testsupport::force_fault("WriteFile:repair-task.xml", 112); // ERROR_DISK_FULL
  EXPECT_EQ(aurvik::register_repair_task(self), std::nullopt);
  EXPECT_FALSE(fs::exists(xml())) << "its own file is left behind";
  EXPECT_EQ(testsupport::read_text(log), "");
  EXPECT_EQ(testsupport::tool_calls("schtasks.exe").size(), calls);
  EXPECT_FALSE(task());

  testsupport::force_fault("WriteFile:repair-task.xml", 0);
  const fs::path target = root() / "elsewhere.xml";
  fs::create_symlink(target, xml());
  EXPECT_EQ(aurvik::register_repair_task(self), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(xml()));
  EXPECT_FALSE(fs::exists(target));
  const std::string text = testsupport::read_text(log);
  EXPECT_NE(text.find(" repair-task.xml refused: it is a link\n"), std::string::npos) << text;
  EXPECT_EQ(testsupport::tool_calls("schtasks.exe").size(), calls);
}

class StuckSchtasks : public RepairTaskRegistration {
protected:
  // schtasks' minute passes in a real second.
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.time_scale = 60;
    return s;
  }
};

TEST_F(StuckSchtasks, IsEndedAndTheTaskCountsAsNotRegistered) {
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  set({"schtasks", "hang"});
  EXPECT_EQ(aurvik::register_repair_task("C:\\Program Files\\Aurvik\\aurvik.exe"),
            std::optional<bool>(false));
  EXPECT_FALSE(task());
  EXPECT_FALSE(fs::exists(xml())) << "deleted once schtasks was ended";
  // Never started again. On a crowded machine the stand-in may not have come
  // as far as its log line before its minute ran out, so none is no fault.
  EXPECT_LE(testsupport::tool_calls("schtasks.exe").size(), 1u);
}

} // namespace
