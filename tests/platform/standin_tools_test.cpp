// The stand-in tools of the machine's System32 (powershell.exe, schtasks.exe,
// taskkill.exe) and the shipped engine installer stand-in, run as processes
// the way the program runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "build_settings.hpp"
#include "engine_setup/engine_presence.hpp"
#include "machine_fixture.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/service.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;
using testsupport::fake_program;
using testsupport::fake_runs;

namespace {

constexpr uint64_t BOUND_MS = 60000;

class StandinTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    dir = testsupport::make_temp_dir("aurvik-standin");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    MachineTest::TearDown();
  }
  // Runs a System32 tool and waits for it: its exit code, none past the bound.
  std::optional<uint32_t> run(const std::string& tool, const std::vector<std::string>& args) {
    platform::ProcessOptions o;
    o.program = "C:\\Windows\\System32\\" + tool;
    o.args = args;
    auto p = platform::start_process(o);
    if (!p)
      return std::nullopt;
    return p->wait(BOUND_MS);
  }
  std::optional<uint32_t> powershell(const std::string& script) {
    return run("WindowsPowerShell\\v1.0\\powershell.exe",
               {"-NoProfile", "-NonInteractive", "-Command", script});
  }
  fs::path dir;
};

std::string guarded(const std::string& quoted_path, const std::string& argument_list) {
  return "try { $p = Start-Process -FilePath " + quoted_path + argument_list +
         " -Verb RunAs -Wait -PassThru -ErrorAction Stop } catch { exit 1 }; if ($null -eq $p) "
         "{ exit 1 }; exit $p.ExitCode";
}
std::string plain(const std::string& quoted_path, const std::string& argument_list) {
  return "$p = Start-Process -FilePath " + quoted_path + argument_list +
         " -Verb RunAs -Wait -PassThru; exit $p.ExitCode";
}

TEST_F(StandinTest, PowershellRunsTheElevationFormsWithPowershellsExitCodes) {
  const fs::path target = fake_program(dir, "target.exe", 7);
  const std::string path = "'" + target.string() + "'";
  struct Case {
    const char* name;
    std::string script;
    bool refuse;
    uint32_t exit;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"accepted",
       guarded(path, " -ArgumentList '--setup-engine'"),
       false,
       7,
       {"admin|--setup-engine"}},
      {"no argument list", guarded(path, ""), false, 7, {"admin"}},
      {"refused, guarded", guarded(path, " -ArgumentList '--setup-engine'"), true, 1, {}},
      // Without the guard a refused prompt leaves $p null: exit $null is 0.
      {"refused, plain", plain(path, " -ArgumentList '--setup-engine'"), true, 0, {}},
      {"empty argument list, guarded", guarded(path, " -ArgumentList ''"), false, 1, {}},
      {"empty argument list, plain", plain(path, " -ArgumentList ''"), false, 0, {}},
      {"argument text split as a command line",
       guarded(path, " -ArgumentList '--a \"b c\" d\\\"e'"),
       false,
       7,
       {"admin|--a|b c|d\"e"}},
      {"unterminated literal", guarded("'" + target.string(), ""), false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set({"prompt", c.refuse ? "refuse" : "accept"});
    fs::remove(target.string() + ".ran");
    EXPECT_EQ(powershell(c.script), std::optional<uint32_t>(c.exit));
    EXPECT_EQ(fake_runs(target), c.runs);
  }
  // powershell.exe itself kept the caller's token.
  for (const auto& call : testsupport::tool_calls("powershell.exe"))
    EXPECT_EQ(call["token"], "user");
}

TEST_F(StandinTest, PowershellReadsEverySingleQuoteAsAQuote) {
  // A folder named with each of PowerShell's single quotes and a blank.
  const fs::path folder = dir / "Player's \xE2\x80\x98"
                                "A\xE2\x80\x99 \xE2\x80\x9A"
                                "b\xE2\x80\x9B";
  const fs::path target = fake_program(folder, "target.exe", 0);
  std::string doubled = "'";
  for (size_t i = 0; i < target.string().size(); ++i) {
    const std::string& s = target.string();
    const bool typographic = uint8_t(s[i]) == 0xE2 && i + 2 < s.size();
    const size_t n = s[i] == '\'' ? 1 : typographic ? 3 : 0;
    if (n) {
      doubled += s.substr(i, n) + s.substr(i, n);
      i += n - 1;
    } else {
      doubled += s[i];
    }
  }
  doubled += "'";
  EXPECT_EQ(powershell(guarded(doubled, " -ArgumentList 'x'")), std::optional<uint32_t>(0));
  EXPECT_EQ(fake_runs(target), std::vector<std::string>{"admin|x"});
  // Undoubled, the first quote ends the literal and the script no longer parses.
  EXPECT_EQ(powershell(guarded("'" + target.string() + "'", "")), std::optional<uint32_t>(1));
  EXPECT_EQ(fake_runs(target).size(), 1u);
}

TEST_F(StandinTest, RestartServiceForcesAStopThatTheServiceIgnores) {
  set({"service", "AudioSrv", "wont-stop"});
  const auto restarts = [] {
    return sim::load_services()["AudioSrv"].value("restarts", uint64_t(0));
  };
  const uint64_t before = restarts();
  EXPECT_EQ(powershell("Restart-Service -Name AudioSrv -Force"), std::optional<uint32_t>(1))
      << "a user may not restart a service";
  {
    testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
    EXPECT_EQ(powershell("Restart-Service -Name AudioSrv -Force"), std::optional<uint32_t>(0));
  }
  EXPECT_EQ(restarts(), before + 1);
  EXPECT_EQ(platform::service_state("AudioSrv").value_or(0), platform::SERVICE_RUNNING_STATE);
}

std::string task_xml(const std::string& command, const std::string& limit) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" "
      "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo>\n    <SecurityDescriptor>D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;GRGX;;;AU)"
      "</SecurityDescriptor>\n  </RegistrationInfo>\n"
      "  <Principals>\n    <Principal id=\"Author\"><UserId>S-1-5-18</UserId></Principal>\n"
      "  </Principals>\n  <Settings>\n    <MultipleInstancesPolicy>IgnoreNew"
      "</MultipleInstancesPolicy>\n    <ExecutionTimeLimit>" +
      limit +
      "</ExecutionTimeLimit>\n  </Settings>\n  <Actions Context=\"Author\">\n"
      "    <Exec><Command>&quot;" +
      command +
      "&quot;</Command><Arguments>--repair-sound</Arguments></Exec>\n  </Actions>\n"
      "</Task>\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t u : platform::utf8_to_utf16(text)) {
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  return bytes;
}

TEST_F(StandinTest, SchtasksRegistersForAdministratorsAndRunsAsSystemWithinTheLimit) {
  const fs::path target = fake_program(dir, "repair.exe", 0, 30);
  const fs::path xml = dir / "task.xml";
  std::ofstream(xml, std::ios::binary) << task_xml(target.string(), "PT3M");
  const std::vector<std::string> create = {"/Create", "/F",        "/TN", "Aurvik Sound Repair",
                                           "/XML",    xml.string()};
  EXPECT_EQ(run("schtasks.exe", create), std::optional<uint32_t>(1)) << "users may not register";
  EXPECT_EQ(run("schtasks.exe", {"/Query", "/TN", "Aurvik Sound Repair"}),
            std::optional<uint32_t>(1));
  {
    testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
    std::ofstream(dir / "bad.xml", std::ios::binary) << "<Task/>";
    EXPECT_EQ(
        run("schtasks.exe", {"/Create", "/F", "/TN", "X", "/XML", (dir / "bad.xml").string()}),
        std::optional<uint32_t>(1))
        << "a definition without its byte-order mark is malformed";
    EXPECT_EQ(run("schtasks.exe", create), std::optional<uint32_t>(0));
  }
  EXPECT_EQ(run("schtasks.exe", {"/Query", "/TN", "aurvik sound repair"}),
            std::optional<uint32_t>(0));

  // Started by a user (the descriptor lets authenticated users run it), the
  // command runs as SYSTEM; a second start while it runs is ignored. The
  // machine's clock runs fast, so the three-minute limit ends it soon.
  set({"time-scale", "200"});
  EXPECT_EQ(run("schtasks.exe", {"/Run", "/TN", "Aurvik Sound Repair"}),
            std::optional<uint32_t>(0));
  for (int i = 0; i < 2000 && fake_runs(target).empty(); ++i)
    platform::sleep_ms(50);
  EXPECT_EQ(run("schtasks.exe", {"/Run", "/TN", "Aurvik Sound Repair"}),
            std::optional<uint32_t>(0));
  std::vector<std::string> ended;
  for (int i = 0; i < 4000 && ended.empty(); ++i) {
    ended = testsupport::machine_log("tasks.log");
    platform::sleep_ms(50);
  }
  ASSERT_EQ(ended.size(), 1u);
  const auto line = nlohmann::json::parse(ended[0]);
  EXPECT_EQ(line.value("ended_at_limit", false), true);
  EXPECT_EQ(fake_runs(target), std::vector<std::string>{"system|--repair-sound"});

  EXPECT_EQ(run("schtasks.exe", {"/Delete", "/F", "/TN", "Aurvik Sound Repair"}),
            std::optional<uint32_t>(1));
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  EXPECT_EQ(run("schtasks.exe", {"/Delete", "/F", "/TN", "Aurvik Sound Repair"}),
            std::optional<uint32_t>(0));
  EXPECT_EQ(run("schtasks.exe", {"/Query", "/TN", "Aurvik Sound Repair"}),
            std::optional<uint32_t>(1));
}

TEST_F(StandinTest, TaskkillEndsEveryProcessOfThatImageName) {
  const fs::path selector = fake_program(dir, "DeviceSelector.exe", 0, 120);
  platform::ProcessOptions o;
  o.program = selector.string();
  auto a = platform::start_process(o);
  auto b = platform::start_process(o);
  ASSERT_TRUE(a && b);
  set({"process", "running", "deviceselector.exe"});
  EXPECT_EQ(run("taskkill.exe", {"/IM", "DeviceSelector.exe", "/F"}), std::optional<uint32_t>(0));
  EXPECT_TRUE(a->wait(BOUND_MS).has_value());
  EXPECT_TRUE(b->wait(BOUND_MS).has_value());
  auto names = platform::process_snapshot();
  ASSERT_TRUE(names);
  EXPECT_EQ(std::count(names->begin(), names->end(), "deviceselector.exe"), 0);
  EXPECT_EQ(run("taskkill.exe", {"/IM", "DeviceSelector.exe", "/F"}), std::optional<uint32_t>(128));
}

TEST_F(StandinTest, EngineInstallerInstallsOnlyWhenRunSilentlyByAnAdministrator) {
  const std::string installer =
      (testsupport::bin_dir() / "engine" / build_settings::ENGINE_INSTALLER_NAME).string();
  const auto install = [&](std::vector<std::string> args) {
    platform::ProcessOptions o;
    o.program = installer;
    o.args = std::move(args);
    auto p = platform::start_process(o);
    return p ? p->wait(BOUND_MS) : std::nullopt;
  };
  EXPECT_EQ(install({"/S"}), std::optional<uint32_t>(2)) << "a user cannot install";
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  EXPECT_EQ(install({}), std::optional<uint32_t>(1)) << "only the silent form is supported";
  struct Case {
    const char* mode;
    uint32_t exit;
    bool installed;
  };
  for (const Case& c : {Case{"fail", 2, false}, Case{"no-dll", 0, false},
                        Case{"installs-then-fails", 1, true}, Case{"normal", 0, true}}) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(MachineTest::c("Program Files/EqualizerAPO"));
    set({"installer", c.mode});
    EXPECT_EQ(install({"/S"}), std::optional<uint32_t>(c.exit));
    EXPECT_EQ(aurvik::engine_installed(), c.installed);
  }
  EXPECT_EQ(aurvik::engine_version(), std::optional<std::string>("1.4.2"));
  EXPECT_EQ(aurvik::engine_install_dir(),
            std::optional<std::string>("C:\\Program Files\\EqualizerAPO"));
  EXPECT_TRUE(fs::exists(MachineTest::c("Program Files/EqualizerAPO/Configurator.exe")));
}

} // namespace
