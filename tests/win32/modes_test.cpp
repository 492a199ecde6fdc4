// The program's windowless modes end to end: aurvik.exe started as its own
// process, over the engine's registry key and files on the system drive.
// These change the machine's engine key and %APPDATA%, so they run only in a
// Wine prefix made for the run (scripts/test-windows.sh makes and removes it).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "backup/backup_store.hpp"
#include "build_settings.hpp"
#include "diag/check_table.hpp"
#include "diag/child_lines.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/neutral_run.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"
#include "platform/version.hpp"
#include "sound/engine_config.hpp"
#include "test_files.hpp"
#include "wine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::reg;
using testwin::under_wine;

struct ModeRun {
  uint32_t exit_code = 255;
  std::string out;
};

// A program with the arguments; its standard output whole and its exit code.
ModeRun run_program(const std::string& exe, const std::vector<std::string>& args) {
  ProcessOptions o{exe, args};
  o.pipe_stdout = true;
  auto p = start_process(o);
  EXPECT_TRUE(p) << p.error().text();
  ModeRun run;
  if (!p)
    return run;
  EXPECT_EQ(p->read_all(run.out, 1 << 20, 120000), ReadStatus::Eof);
  run.exit_code = p->wait(120000).value_or(255);
  return run;
}

// aurvik.exe beside the test program.
ModeRun run_aurvik(const std::vector<std::string>& args) {
  return run_program((current_exe_path().parent_path() / "aurvik.exe").string(), args);
}

using testwin::put;
using testwin::read_bytes;

// The engine as its installer leaves it: the key naming its folder, and the
// config folder inside it.
class EngineOnTheWineDrive : public ::testing::Test {
protected:
  void SetUp() override {
    if (!under_wine())
      GTEST_SKIP() << "changes the machine's engine key: runs only in a Wine prefix of its own";
    install = temp_folder() + "Aurvik Engine " + std::to_string(current_pid());
    config = host_path(install) / "config";
    ASSERT_TRUE(create_folders(config));
    auto key = create_key(Hive::LocalMachine, aurvik::ENGINE_KEY, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key) << key.error().text();
    ASSERT_TRUE(set_text(*key, "InstallPath", install));
    auto backup = aurvik::backup_path();
    ASSERT_TRUE(backup);
    backup_file = host_path(*backup);
    (void)delete_file(backup_file);
  }
  void TearDown() override {
    if (!under_wine())
      return;
    if (auto software = open_key(Hive::LocalMachine, "SOFTWARE", KEY_ALL_ACCESS_ACCESS))
      (void)delete_tree(*software, fs::path(aurvik::ENGINE_KEY).filename().string());
    std::error_code ec;
    fs::remove_all(host_path(install), ec);
    fs::remove(backup_file, ec);
  }
  std::optional<std::string> file(const char* name) const { return read_bytes(config / name); }

  std::string install;
  fs::path config, backup_file;
};

std::string backup_json(const std::string& config_text) {
  return nlohmann::json{{"config", config_text}, {"state", "{}"}, {"t", 1}, {"v", 1}}.dump();
}

TEST_F(EngineOnTheWineDrive, ReapplyWritesTheSavedTextAndKeepsTheUsersFileOnce) {
  // Line ends, a tab and letters beyond ASCII reach the file unchanged.
  const std::string saved = "Preamp: -2.5 dB\r\nFilter 1: ON PK Fc 1000 Hz Gain 3.0 dB Q 1.41\n"
                            "# \xc3\xa9\t\xd0\xaf\n";
  const std::string users = "Preamp: 4 dB\nInclude: mine.txt\n";
  const std::string header(aurvik::MANAGED_CONFIG_HEADER);
  struct Step {
    const char* what;
    std::optional<std::string> backup;     // none: no backup.json
    std::optional<std::string> config_txt; // put there before the run; none: left as it is
    uint32_t code;
    std::optional<std::string> include; // aurvik.txt afterwards
    std::optional<std::string> main;    // config.txt afterwards
  };
  const Step steps[] = {
      {"no backup yet", std::nullopt, users, 0, std::nullopt, users},
      {"a refused text", backup_json("Preamp: 25 dB\n"), std::nullopt, 1, std::nullopt, users},
      {"the saved text", backup_json(saved), std::nullopt, 0, saved, header},
      {"once more", std::nullopt, std::nullopt, 0, saved, header},
      {"the user edits config.txt again", std::nullopt, "Preamp: 1 dB\n", 0, saved, header},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.backup)
      put(backup_file, *s.backup);
    if (s.config_txt)
      put(config / aurvik::ENGINE_MAIN_FILE, *s.config_txt);
    const ModeRun run = run_aurvik({"--reapply"});
    EXPECT_EQ(run.exit_code, s.code);
    EXPECT_EQ(file(aurvik::ENGINE_INCLUDE_FILE), s.include);
    EXPECT_EQ(file(aurvik::ENGINE_MAIN_FILE), s.main);
    // The user's own file is kept the first time and never replaced.
    EXPECT_EQ(file(aurvik::ENGINE_USER_BACKUP_FILE),
              s.include ? std::optional<std::string>(users) : std::nullopt);
  }
}

TEST_F(EngineOnTheWineDrive, NeutralRunPutsTheUsersFileBack) {
  const std::string users = "Preamp: 4 dB\n";
  put(config / aurvik::ENGINE_MAIN_FILE, users);
  put(backup_file, backup_json("Preamp: -1 dB\n"));
  ASSERT_EQ(run_aurvik({"--reapply"}).exit_code, 0u);
  ASSERT_EQ(file(aurvik::ENGINE_MAIN_FILE), std::string(aurvik::MANAGED_CONFIG_HEADER));

  // Wine's schtasks.exe fails to delete the repair task that is not there;
  // the run counts that as nothing to undo, as it does on Windows.
  EXPECT_EQ(run_aurvik({"--neutral"}).exit_code, 0u);
  EXPECT_EQ(file(aurvik::ENGINE_MAIN_FILE), users);
  EXPECT_EQ(file(aurvik::ENGINE_INCLUDE_FILE), std::nullopt);
  auto log = read_bytes(host_path(aurvik::machine_data_dir()) / aurvik::SETUP_LOG_NAME);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find(" neutral: true\n"), std::string::npos) << *log;

  // Without the program's header, config.txt is the user's and stays.
  put(config / aurvik::ENGINE_MAIN_FILE, "Preamp: 2 dB\n");
  EXPECT_EQ(run_aurvik({"--neutral"}).exit_code, 0u);
  EXPECT_EQ(file(aurvik::ENGINE_MAIN_FILE), std::string("Preamp: 2 dB\n"));
}

// The Windows audio services, which a Wine prefix lacks, as stand-ins that
// run until stopped; removed again when the object goes.
class AudioServiceStandIns {
public:
  AudioServiceStandIns() {
    scm_ = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const std::wstring exe =
        (current_exe_path().parent_path() / "audio_service_stand_in.exe").wstring();
    for (const wchar_t* name : {L"AudioEndpointBuilder", L"AudioSrv"}) {
      SC_HANDLE s = ::CreateServiceW(
          scm_, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
          SERVICE_ERROR_IGNORE, exe.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      EXPECT_TRUE(s) << "CreateServiceW: " << ::GetLastError();
      if (s)
        services_.push_back(s);
    }
  }
  ~AudioServiceStandIns() {
    for (SC_HANDLE s : services_) {
      SERVICE_STATUS status{};
      ::ControlService(s, SERVICE_CONTROL_STOP, &status);
      ::DeleteService(s);
      ::CloseServiceHandle(s);
    }
    if (scm_)
      ::CloseServiceHandle(scm_);
  }

private:
  SC_HANDLE scm_ = nullptr;
  std::vector<SC_HANDLE> services_;
};

OsStatus set_default_text(const Key& key, const std::string& text) {
  return set_text(key, "", text);
}

// Lines of a log that end with `tail`.
size_t count_endings(const std::string& text, const std::string& tail) {
  size_t n = 0;
  for (size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1))
    ++n;
  return n;
}

// The attach run over one playback device, as far as Wine models it: the
// registry, the files and the audio services are real, and so is the probe's
// stream on the null sink's endpoint that scripts/test-windows.sh provides
// (without it there is no endpoint and the probe finds no device). The
// engine changes nothing Wine plays, so no run here is rolled back.
TEST_F(EngineOnTheWineDrive, AttachRunPutsTheEngineOnADeviceAndRemovalTakesItOff) {
  const fs::path log = host_path(aurvik::machine_data_dir()) / aurvik::SETUP_LOG_NAME;
  const std::string probe_line =
      std::string(" probe: ") +
      (env_var("AURVIK_TEST_NULL_SINK").value_or("").empty() ? "NoDevice" : "Plays") + "\n";
  // The lines counted below are this test's runs alone, whatever ran before it.
  std::error_code gone;
  fs::remove(log, gone);
  // Without its DLL the engine counts as missing, and with no installer beside
  // the program the set-up run fails and logs why, after its first probe.
  EXPECT_EQ(run_aurvik({"--setup-engine"}).exit_code, 1u);
  auto refused = read_bytes(log);
  ASSERT_TRUE(refused);
  const size_t failed_at = refused->find(" install failed: ");
  EXPECT_NE(failed_at, std::string::npos) << *refused;
  EXPECT_LT(refused->find(probe_line), failed_at) << *refused;
  EXPECT_EQ(count_endings(*refused, probe_line), 1u) << *refused;

  const std::string dll = install + "\\EqualizerAPO.dll";
  put(host_path(dll), "MZ");
  const std::string clsid_key =
      "SOFTWARE\\Classes\\CLSID\\" + std::string(aurvik::ENGINE_CLSID_FIRST);
  auto server =
      create_key(Hive::LocalMachine, clsid_key + "\\InprocServer32", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(server && set_default_text(*server, "\"" + dll + "\""));
  const std::string id = "{0.0.0.00000000}.{8f0c6a5e-1111-4222-8333-00000000a001}";
  const std::string device = std::string(aurvik::RENDER_ROOT) + "\\" + id;
  {
    auto d = create_key(Hive::LocalMachine, device, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(d && set_dword(*d, "DeviceState", 1));
    auto props = create_key(*d, "Properties", KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(props && set_text(*props, aurvik::PROP_DESCRIPTION, "Speakers") &&
                set_text(*props, aurvik::PROP_INTERFACE_NAME, "Realtek(R) Audio") &&
                set_text(*props, aurvik::PROP_INSTANCE_PATH,
                         "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0256\\4&1&0&0001"));
  }
  const auto slots = [&] {
    auto fx = open_key(Hive::LocalMachine, device + "\\FxProperties", KEY_READ_ACCESS);
    return fx ? aurvik::read_fx_slots(*fx) : std::pair{false, false};
  };
  {
    AudioServiceStandIns services;
    for (const char* name : {"AudioEndpointBuilder", "AudioSrv"}) {
      // Two answers pass: the database is locked while another start is under
      // way (a new Wine session starts its own services first), and Wine's
      // manager ends a service whose process has not connected within its
      // pipe timeout, which a crowded machine can take; starting again is
      // what an administrator would do.
      const uint64_t begun = monotonic_ms();
      auto started = service_start(name);
      while (!started && monotonic_ms() - begun < 120000 &&
             (started.error().code == ERROR_SERVICE_DATABASE_LOCKED ||
              started.error().code == ERROR_SERVICE_REQUEST_TIMEOUT)) {
        sleep_ms(500);
        started = service_start(name);
      }
      ASSERT_TRUE(started) << name << ": " << started.error().text();
      // A start returns while the service may still be pending.
      auto state = service_wait(name, SERVICE_RUNNING_STATE, 15000);
      ASSERT_TRUE(state) << name << ": " << state.error().text();
      ASSERT_EQ(*state, SERVICE_RUNNING_STATE) << name;
    }
    EXPECT_EQ(run_aurvik({"--attach-engine"}).exit_code, 0u);
    EXPECT_EQ(slots(), (std::pair{true, true}));
    auto text = read_bytes(log);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(" attached " + id + "\n"), std::string::npos) << *text;
    EXPECT_NE(text->find(" audio: running\n"), std::string::npos) << *text;
    // With the null sink, Wine's own endpoints are playback devices too.
    const std::string run = text->substr(refused->size());
    const size_t attached = count_endings(run, " attached {");
    EXPECT_NE(run.find(" done: attached " + std::to_string(attached) + ", exit 0\n"),
              std::string::npos)
        << *text;
    // One probe before the change and one after it.
    EXPECT_EQ(count_endings(run, probe_line), 2u) << *text;

    EXPECT_EQ(run_aurvik({"--remove-engine"}).exit_code, 0u);
    EXPECT_EQ(slots(), (std::pair{false, false}));
  }
  if (auto render = open_key(Hive::LocalMachine, aurvik::RENDER_ROOT, KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*render, id);
  if (auto classes =
          open_key(Hive::LocalMachine, "SOFTWARE\\Classes\\CLSID", KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*classes, std::string(aurvik::ENGINE_CLSID_FIRST));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The Windows package, as scripts/test-windows.sh built it (its path in
// AURVIK_TEST_INSTALLER): a silent install, the installed program's own
// run, an update over it with the switches the program's update passes,
// and the uninstaller, with the user's data left where it was throughout.
TEST_F(EngineOnTheWineDrive, ThePackageInstallsUpdatesAndUninstallsAroundTheUsersData) {
  const std::string installer = env_var("AURVIK_TEST_INSTALLER").value_or("");
  if (installer.empty())
    GTEST_SKIP() << "no package: scripts/test-windows.sh builds one and names it";
  const std::string folder = env_var("ProgramW6432").value_or("C:\\Program Files") + "\\Aurvik";
  const fs::path dir = host_path(folder);
  const fs::path menu = host_path(env_var("ProgramData").value_or("C:\\ProgramData") +
                                  "\\Microsoft\\Windows\\Start Menu\\Programs\\Aurvik.lnk");
  std::vector<fs::path> files = {dir / "aurvik.exe",
                                 dir / "engine" / build_settings::ENGINE_INSTALLER_NAME,
                                 dir / "uninstall.exe"};
  // The loader goes with the program when the build has it.
  if (fs::exists(current_exe_path().parent_path() / "WebView2Loader.dll"))
    files.push_back(dir / "WebView2Loader.dll");
  const std::string uninstall_key =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Aurvik";
  const auto installed_value = [&](const char* name) -> std::optional<std::string> {
    auto key = open_key(Hive::LocalMachine, uninstall_key, KEY_READ_ACCESS);
    if (!key)
      return std::nullopt;
    auto v = query_text(*key, name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  };
  // The user's data: the saved equalizer text and the machine data folder.
  const std::string saved = "Preamp: -3 dB\n";
  put(backup_file, backup_json(saved));
  const fs::path machine_file = host_path(aurvik::machine_data_dir()) / "package-test.txt";
  put(machine_file, "kept");
  const auto data_kept = [&] {
    EXPECT_EQ(read_bytes(backup_file), backup_json(saved));
    EXPECT_EQ(read_bytes(machine_file), "kept");
  };

  {
    SCOPED_TRACE("/S");
    ASSERT_EQ(run_program(installer, {"/S"}).exit_code, 0u);
    for (const fs::path& f : files)
      EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(menu));
    EXPECT_EQ(installed_value("DisplayVersion"), platform::VERSION);
    EXPECT_EQ(installed_value("InstallLocation"), folder);
    data_kept();
  }
  {
    SCOPED_TRACE("the installed program");
    const ModeRun run = run_program(folder + "\\aurvik.exe", {"--reapply"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(file(aurvik::ENGINE_INCLUDE_FILE), saved);
    // The engine's installer is where the self-check of the resource folder
    // looks for it: the program's folder passes, another folder does not.
    for (const auto& [resources, finding] : {std::pair{folder, false}, {install, true}}) {
      const ModeRun diag =
          run_program(folder + "\\aurvik.exe", {"--diag-child", "0", "0", "", resources});
      aurvik::ChildOutput taken;
      for (const auto& line : lines_of(diag.out))
        aurvik::take_child_line(taken, line);
      auto c13 = std::find_if(taken.records.begin(), taken.records.end(),
                              [](const aurvik::CheckRecord& r) { return r.code == "c13"; });
      ASSERT_NE(c13, taken.records.end()) << diag.out;
      EXPECT_EQ(c13->finding.has_value(), finding) << resources;
    }
  }
  {
    SCOPED_TRACE("/P /UPDATE /R");
    // The user had chosen no Start-menu entry: the update keeps that choice.
    auto key = open_key(Hive::LocalMachine, uninstall_key, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(key && set_dword(*key, "StartMenu", 0));
    fs::remove(menu);
    ASSERT_EQ(run_program(installer, {"/P", "/UPDATE", "/R"}).exit_code, 0u);
    for (const fs::path& f : files)
      EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(menu));
    data_kept();
  }
  {
    SCOPED_TRACE("uninstall");
    // A plain install again puts the Start-menu entry back, for the
    // uninstaller to take away with the rest.
    ASSERT_EQ(run_program(installer, {"/S"}).exit_code, 0u);
    ASSERT_TRUE(fs::exists(menu));
    // The uninstaller runs from a copy of itself and returns at once.
    ASSERT_EQ(run_program(folder + "\\uninstall.exe", {"/S"}).exit_code, 0u);
    const uint64_t begun = monotonic_ms();
    while (fs::exists(dir) && monotonic_ms() - begun < 60000)
      sleep_ms(100);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(installed_value("DisplayName"));
    data_kept();
  }
  std::error_code ec;
  fs::remove(machine_file, ec);
}

TEST(DiagChildUnderWine, PrintsTheLineProtocolTheRunnerReads) {
  struct Case {
    const char* what;
    std::string skip;
    size_t skipped;
  };
  const std::string first(aurvik::CHECK_TABLE[0].code), last(aurvik::CHECK_TABLE.back().code);
  for (const Case& c : {Case{"every check", "", 0}, Case{"two skipped", first + ",," + last, 2}}) {
    SCOPED_TRACE(c.what);
    const ModeRun run = run_aurvik({"--diag-child", "0", "0", c.skip, ""});
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    const auto lines = lines_of(run.out);
    const size_t checks = aurvik::CHECK_TABLE.size() - c.skipped;
    ASSERT_EQ(lines.size(), 2 * checks + 2) << run.out;
    // "start" and "done" of each check in table order, then "good", then "end".
    size_t at = 0;
    for (const auto& entry : aurvik::CHECK_TABLE) {
      const std::string code(entry.code);
      if (c.skip.find(code) != std::string::npos)
        continue;
      EXPECT_EQ(lines[at], "start " + code);
      EXPECT_TRUE(lines[at + 1].starts_with("done " + code + " ")) << lines[at + 1];
      at += 2;
    }
    EXPECT_TRUE(lines[at].starts_with("good {\"d\":[")) << lines[at];
    EXPECT_EQ(lines[at + 1], "end");
    // And the runner takes every one of them.
    aurvik::ChildOutput taken;
    for (const auto& line : lines)
      aurvik::take_child_line(taken, line);
    EXPECT_EQ(taken.records.size(), checks);
    EXPECT_TRUE(taken.good);
    EXPECT_TRUE(taken.ended);
    EXPECT_FALSE(taken.started);
  }
}

} // namespace
