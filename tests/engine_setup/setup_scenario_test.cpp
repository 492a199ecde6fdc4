// Whole set-up runs of the real executable on fresh machines: started by
// sound_install through the machine's powershell.exe, elevated, as the
// interface's install button starts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

#include "build_settings.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/neutral_run.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/setup_mode.hpp"
#include "engine_setup/sound_watchdog.hpp"
#include "machine_fixture.hpp"
#include "platform/app.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/text.hpp"
#include "registry_entries.hpp"
#include "result_side.hpp"
#include "sim_machine.hpp"
#include "sound/engine_config.hpp"
#include "sound/setup_commands.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace {

constexpr uint64_t BOUND_MS = 120000;
const std::string SPEAKERS = "{0.0.0.00000000}.{3f6a2c41-8d5e-4b7a-9c12-5e8f0a1b2c31}";
const std::string HEADPHONES = "{0.0.0.00000000}.{7b1d9e52-4a3c-4f86-b2e7-1c9d8f3a6e42}";
const char* const PROGRAM_FOLDER = "Player's \xE2\x80\x98"
                                   "Aurvik\xE2\x80\x99";

// Every value of every playback device's FxProperties and of the engine's
// child entries, as text: what the set-up changes and must put back.
std::string device_values() {
  std::string out;
  const auto dump = [&](const std::string& path) {
    auto key = reg::open_key(reg::Hive::LocalMachine, path,
                             reg::KEY_READ_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
    if (!key) {
      out += path + " (none)\n";
      return;
    }
    out += path + "\n";
    for (const auto& v : regtest::all_entries(reg::enum_values(*key))) {
      out += "  " + v.name + " " + std::to_string(v.value.type) + " ";
      for (uint8_t b : v.value.data) {
        static const char* hex = "0123456789abcdef";
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      out += "\n";
    }
  };
  sim::SetupScope scope;
  for (const std::string& id : {SPEAKERS, HEADPHONES}) {
    dump(std::string(aurvik::RENDER_ROOT) + "\\" + id + "\\FxProperties");
    dump("SOFTWARE\\EqualizerAPO\\Child APOs\\" + id);
  }
  return out;
}

class SetupScenarioTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The probes' and the installer's fixed waits pass quickly.
    set({"time-scale", "50"});
    dir = testsupport::make_temp_dir("aurvik-program");
    // A blank, an apostrophe and typographic quotes on the way to the program.
    program = testsupport::place_program(dir / "Program Files" / PROGRAM_FOLDER);
    sim::override_current_exe(program);
    app = std::make_shared<platform::App>();
    app->data_dir = "C:\\Users\\player\\AppData\\Roaming\\pro.pelloran.aurvik";
  }
  void TearDown() override {
    sim::override_current_exe({});
    std::error_code ec;
    fs::remove_all(dir, ec);
    MachineTest::TearDown();
  }
  fs::path c_file(const std::string& name) const { return c("ProgramData/Aurvik/" + name); }
  fs::path c_log() const { return c_file("setup.log"); }
  // setup.log's messages without their times.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    std::istringstream in(testsupport::read_text(c("ProgramData/Aurvik/setup.log")));
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  // The messages of the set-up's own steps (the probe's and the service
  // control's own lines left out).
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const auto& m : log())
      if (m.rfind("probe", 0) != 0 && m.rfind("audio: ", 0) != 0)
        out.push_back(m);
    return out;
  }
  // The program itself, as an administrator would start it.
  std::optional<uint32_t> run_program(const std::vector<std::string>& args) {
    testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
    platform::ProcessOptions o;
    o.program = program.string();
    o.args = args;
    auto p = platform::start_process(o);
    return p ? p->wait(BOUND_MS) : std::nullopt;
  }
  fs::path dir, program;
  platform::AppHandle app;
};

TEST_F(SetupScenarioTest, InstallsTheEngineAttachesBothDevicesAndRegistersTheRepairTask) {
  const std::string before = device_values();
  EXPECT_FALSE(aurvik::engine_installed());
  const auto r = aurvik::sound_install(app);
  ASSERT_TRUE(r.ok()) << r.error();

  EXPECT_TRUE(aurvik::engine_installed());
  auto attached = aurvik::engine_attached_devices(false);
  std::sort(attached.begin(), attached.end());
  EXPECT_EQ(attached, (std::vector<std::string>{SPEAKERS, HEADPHONES}));
  size_t backups = 0;
  for (const auto& e : fs::directory_iterator(c("ProgramData/Aurvik/backup")))
    backups += e.path().extension() == ".json";
  EXPECT_EQ(backups, 2u);
  EXPECT_FALSE(fs::exists(c("ProgramData/Aurvik/repair-task.xml")));

  const auto task =
      nlohmann::json::parse(testsupport::read_text(root() / "tasks" / "aurvik_sound_repair.json"));
  EXPECT_EQ(task["user_id"], "S-1-5-18");
  EXPECT_EQ(task["command"], "\"" + program.string() + "\"");
  EXPECT_EQ(task["arguments"], "--repair-sound");
  EXPECT_EQ(task["execution_time_limit_s"], 180);
  EXPECT_EQ(task["registered_by"], "admin");

  const std::vector<std::string> expected = {"start [\"--setup-engine\"] v1.8.0",
                                             "repair task: true",
                                             "engine installed",
                                             "attached " + SPEAKERS,
                                             "attached " + HEADPHONES,
                                             "done: attached 2, exit 0"};
  EXPECT_EQ(steps(), expected);
  EXPECT_NE(device_values(), before);

  // Later, the user asks for the devices as they were before the program.
  EXPECT_EQ(run_program({"--restore-original"}), std::optional<uint32_t>(0));
  EXPECT_EQ(device_values(), before);
  EXPECT_EQ(log().back(), "audio: running");
}

TEST_F(SetupScenarioTest, SoundThatStopsWithTheEngineIsRolledBackAndTheDeviceBlocked) {
  set({"device", "silent-with-engine", SPEAKERS});
  const std::string before = device_values();
  EXPECT_EQ(testsupport::error_of(aurvik::sound_install(app)), "rolled back");
  EXPECT_EQ(device_values(), before);
  const std::string blocked = testsupport::read_text(c("ProgramData/Aurvik/blocked.txt"));
  EXPECT_NE(blocked.find("\n" + SPEAKERS + "\n"), std::string::npos) << blocked;
  const auto s = steps();
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s[s.size() - 3], "rolled back " + HEADPHONES + ": true") << "newest first";
  EXPECT_EQ(s[s.size() - 2], "rolled back " + SPEAKERS + ": true");
  EXPECT_EQ(s.back().rfind("after roll back: ", 0), 0u);

  // Every device is blocked now: the second run has nothing it may attach.
  EXPECT_EQ(testsupport::error_of(aurvik::sound_install(app)), "blocked device");
}

TEST_F(SetupScenarioTest, RefusalsAndMissingDevicesAreNeverSuccess) {
  set({"prompt", "refuse"});
  EXPECT_EQ(testsupport::error_of(aurvik::sound_install(app)), "cancelled or failed");
  EXPECT_FALSE(fs::exists(c("ProgramData/Aurvik/setup.log"))) << "nothing ran";
  set({"prompt", "accept"});
  EXPECT_EQ(run_program({"--attach-engine"}), std::optional<uint32_t>(1)) << "engine missing";
  EXPECT_EQ(steps().back(), "engine missing");
}

class NoPlaybackDeviceTest : public SetupScenarioTest {
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.devices = sim::default_devices();
    for (auto& d : s.devices)
      d.state = d.bluetooth_handsfree ? 1 : 4; // only the hands-free headset is active
    return s;
  }
};

TEST_F(NoPlaybackDeviceTest, GivesNoPlaybackDevice) {
  EXPECT_EQ(testsupport::error_of(aurvik::sound_install(app)), "no playback device");
  EXPECT_EQ(steps().back(), "done: attached 0, exit 2");
}

TEST_F(SetupScenarioTest, ATamperedInstallerIsNeverStarted) {
  const fs::path installer =
      program.parent_path() / "engine" / build_settings::ENGINE_INSTALLER_NAME;
  std::string bytes = testsupport::read_text(installer);
  bytes[bytes.size() / 2] ^= 1;
  fs::remove(installer); // a hard link to the build's own file
  std::ofstream(installer, std::ios::binary) << bytes;
  fs::permissions(installer, fs::perms::owner_all);
  EXPECT_EQ(testsupport::error_of(aurvik::sound_install(app)), "cancelled or failed");
  EXPECT_EQ(steps().back(), "install failed: installer hash mismatch");
  EXPECT_TRUE(testsupport::tool_calls(build_settings::ENGINE_INSTALLER_NAME).empty());
  EXPECT_FALSE(aurvik::engine_installed());
}

TEST_F(SetupScenarioTest, PlantedTaskDefinitionsNeverRegisterAnotherCommand) {
  fs::create_directories(c("ProgramData/Aurvik"));
  std::ofstream(c("ProgramData/Aurvik/repair-task.xml"), std::ios::binary) << "planted";
  EXPECT_EQ(run_program({"--setup-engine"}), std::optional<uint32_t>(0));
  const auto task =
      nlohmann::json::parse(testsupport::read_text(root() / "tasks" / "aurvik_sound_repair.json"));
  EXPECT_EQ(task["command"], "\"" + program.string() + "\"");

  // A link standing there is refused: no definition is written through it.
  fs::remove(root() / "tasks" / "aurvik_sound_repair.json");
  const fs::path elsewhere = dir / "elsewhere.xml";
  fs::create_symlink(elsewhere, c("ProgramData/Aurvik/repair-task.xml"));
  EXPECT_EQ(run_program({"--setup-engine"}), std::optional<uint32_t>(0));
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(root() / "tasks" / "aurvik_sound_repair.json"));
}

TEST_F(SetupScenarioTest, ASecondRunWaitsForTheFirstsMutex) {
  // Slow enough that the 120 s mutex wait outlasts a whole run.
  set({"time-scale", "5"});
  std::optional<uint32_t> first, second;
  std::thread a([&] { first = run_program({"--setup-engine"}); });
  std::thread b([&] { second = run_program({"--setup-engine"}); });
  a.join();
  b.join();
  EXPECT_EQ(first, std::optional<uint32_t>(0));
  EXPECT_EQ(second, std::optional<uint32_t>(0));
  // One run's lines end with its done line before the other's start line.
  const auto s = steps();
  std::vector<std::string> starts_and_ends;
  for (const auto& m : s)
    if (m.rfind("start ", 0) == 0 || m.rfind("done: ", 0) == 0)
      starts_and_ends.push_back(m.substr(0, 5));
  EXPECT_EQ(starts_and_ends, (std::vector<std::string>{"start", "done:", "start", "done:"}));
}

TEST_F(SetupScenarioTest, RegisteredTaskRepairsAndTheNeutralRunUndoesTheTakeOver) {
  ASSERT_TRUE(aurvik::sound_install(app).ok());
  // The watchdog's requests, answered by the task the set-up registered: the
  // program itself, started as SYSTEM.
  EXPECT_TRUE(aurvik::request_repair("restart", "Speakers (Realtek(R) Audio)"));
  EXPECT_TRUE(aurvik::request_repair("detach", "speakers (realtek(r) audio)"));
  EXPECT_EQ(aurvik::engine_attached_devices(false), std::vector<std::string>{HEADPHONES});
  const std::string blocked = testsupport::read_text(c("ProgramData/Aurvik/blocked.txt"));
  EXPECT_NE(blocked.find("\n" + SPEAKERS + "\n"), std::string::npos) << blocked;
  const std::vector<std::string> repair_lines = {"repair: restart", "repair: done true",
                                                 "repair: detach", "repair: detached " + SPEAKERS,
                                                 "repair: done true"};
  std::vector<std::string> seen;
  for (const auto& m : log())
    if (m.rfind("repair: ", 0) == 0)
      seen.push_back(m);
  EXPECT_EQ(seen, repair_lines);

  const fs::path config = c("Program Files/EqualizerAPO/config");
  ASSERT_EQ(testsupport::read_text(config / "config.txt"), "") << "as a fresh engine leaves it";
  ASSERT_TRUE(aurvik::write_engine_config(
      "# Aurvik. Changes here are overwritten by the Aurvik app.\nPreamp: 0 dB\n"));
  EXPECT_EQ(run_program({"--neutral"}), std::optional<uint32_t>(0));
  // An empty file of the user's had no copy to put back: the equalizer goes flat.
  EXPECT_EQ(testsupport::read_text(config / "config.txt"), aurvik::FLAT_CONFIG_TEXT);
  EXPECT_FALSE(fs::exists(config / "aurvik.txt"));
  EXPECT_FALSE(fs::exists(root() / "tasks" / "aurvik_sound_repair.json"));
  EXPECT_FALSE(aurvik::request_repair("restart", "Speakers (Realtek(R) Audio)"))
      << "no task, no repair";
}

TEST_F(SetupScenarioTest, NoDeviceIsChangedWhoseJournalEntryCannotBeWritten) {
  // A full disk, for the journal alone: the device backups still go down.
  const std::string before = device_values();
  testsupport::force_fault(std::string("WriteFile:") + aurvik::SETUP_JOURNAL_NAME, 112);
  EXPECT_EQ(run_program({"--setup-engine"}), std::optional<uint32_t>(1));
  EXPECT_EQ(device_values(), before);
  EXPECT_TRUE(aurvik::engine_attached_devices(false).empty());
  const auto s = steps();
  const auto refused = std::find_if(s.begin(), s.end(), [](const std::string& m) {
    return m.rfind("journal not written, ", 0) == 0;
  });
  ASSERT_NE(refused, s.end()) << testing::PrintToString(s);
  EXPECT_NE(refused->find(SPEAKERS), std::string::npos) << *refused;
  EXPECT_NE(refused->find("(os error 112)"), std::string::npos) << *refused;
  for (const auto& m : s) {
    EXPECT_NE(m.rfind("attached ", 0), 0u) << m;
    EXPECT_NE(m.rfind("done: ", 0), 0u) << m;
  }
  EXPECT_FALSE(fs::exists(c_file("backup/" + std::string(aurvik::SETUP_JOURNAL_NAME))));
}

// What runs next after a set-up that was killed right after it attached the
// engine to a device that then plays silence: a power cut, an antivirus or
// Task Manager ending the elevated program.
struct AfterAKilledSetup {
  const char* what;
  std::vector<std::string> next; // the next run's switches
  uint32_t code;                 // its exit code
  bool blocked;                  // whether the device ends in blocked.txt
};

void PrintTo(const AfterAKilledSetup& c, std::ostream* os) { *os << c.what; }

class KilledSetupTest : public SetupScenarioTest,
                        public ::testing::WithParamInterface<AfterAKilledSetup> {};

TEST_P(KilledSetupTest, TheNextRunPutsTheDeviceBackBeforeItJudgesTheSound) {
  const AfterAKilledSetup& c = GetParam();
  set({"device", "silent-with-engine", SPEAKERS});
  const std::string before = device_values();

  // The restart after the changes hangs for 15 s of a clock at its own pace,
  // so the kill comes before the run could judge them.
  set({"time-scale", "1"});
  set({"service", "AudioSrv", "wont-stop"});
  std::optional<platform::Process> run;
  {
    testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
    platform::ProcessOptions o;
    o.program = program.string();
    o.args = {"--setup-engine"};
    auto started = platform::start_process(o);
    ASSERT_TRUE(started) << started.error().text();
    run = std::move(started.value());
  }
  const std::string mark = "attached " + SPEAKERS + "\n";
  bool attached = false;
  for (uint64_t waited = 0; waited < BOUND_MS && !attached; waited += 10) {
    attached = testsupport::read_text(c_log()).find(mark) != std::string::npos;
    if (!attached && run->wait(10))
      break; // ended on its own
  }
  run->terminate();
  ASSERT_TRUE(run->wait(BOUND_MS));
  ASSERT_TRUE(attached) << testsupport::read_text(c_log());
  for (const auto& m : steps())
    ASSERT_TRUE(m.rfind("done: ", 0) != 0 && m.rfind("SOUND BROKE", 0) != 0)
        << "the run had ended: " << m;
  const auto engine_on = aurvik::engine_attached_devices(false);
  ASSERT_NE(std::find(engine_on.begin(), engine_on.end(), SPEAKERS), engine_on.end());

  set({"service", "AudioSrv", "normal"});
  set({"time-scale", "50"});
  const size_t earlier_lines = log().size();
  {
    // The repair run is the task's, as SYSTEM.
    testsupport::ScopedEnv token("AURVIK_TOKEN",
                                 c.next[0] == "--repair-sound" ? "system" : "admin");
    platform::ProcessOptions o;
    o.program = program.string();
    o.args = c.next;
    auto next = platform::start_process(o);
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(next->wait(BOUND_MS), std::optional<uint32_t>(c.code));
  }
  EXPECT_EQ(device_values(), before);
  const std::string blocked = testsupport::read_text(c_file("blocked.txt"));
  EXPECT_EQ(blocked.find("\n" + SPEAKERS + "\n") != std::string::npos, c.blocked) << blocked;

  // The device went back before anything of the next run looked at the sound.
  const auto all = log();
  const std::vector<std::string> next_lines(all.begin() + std::ptrdiff_t(earlier_lines), all.end());
  const auto restored = std::find(next_lines.begin(), next_lines.end(),
                                  "interrupted run: restored " + SPEAKERS + ": true");
  ASSERT_NE(restored, next_lines.end()) << testing::PrintToString(next_lines);
  const auto first_probe =
      std::find_if(next_lines.begin(), next_lines.end(),
                   [](const std::string& m) { return m.rfind("probe", 0) == 0; });
  EXPECT_LT(restored - next_lines.begin(), first_probe - next_lines.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KilledSetupTest,
    ::testing::Values(
        // Its probe now hears the device play, then go silent with the engine.
        AfterAKilledSetup{"set-up", {"--setup-engine"}, aurvik::SETUP_EXIT_ROLLED_BACK, true},
        AfterAKilledSetup{"repair", {"--repair-sound"}, aurvik::SETUP_EXIT_OK, false}),
    [](const auto& info) { return std::string(info.param.what) == "set-up" ? "SetUp" : "Repair"; });

} // namespace
