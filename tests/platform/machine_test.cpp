// Creating and describing machines, scenario files, aurvik-machine and the
// curl.exe stand-in, all through what other processes see.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "platform/process.hpp"
#include "platform/service.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;
using sim::json;

extern char** environ;

namespace {

constexpr uint64_t BOUND_MS = 20000;

class MachineSetupTest : public testsupport::MachineTest {};

using testsupport::read_text;

json read_json(const fs::path& p) { return json::parse(read_text(p)); }

// A temporary folder removed at the end of the test, also when it fails.
struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& prefix) : path(testsupport::make_temp_dir(prefix)) {}
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Runs aurvik-machine with its standard output and error kept.
struct ToolRun {
  int exit = -1;
  std::string out, err;
};
ToolRun run_tool(const std::vector<std::string>& args) {
  const TempDir temp("aurvik-tool-run");
  const fs::path& dir = temp.path;
  const fs::path out = dir / "out", err = dir / "err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> texts{AURVIK_MACHINE_TOOL};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (auto& t : texts)
    argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ToolRun r;
  if (posix_spawn(&pid, AURVIK_MACHINE_TOOL, &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = read_text(out);
  r.err = read_text(err);
  return r;
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

const std::string SPEAKERS = "{0.0.0.00000000}.{3f6a2c41-8d5e-4b7a-9c12-5e8f0a1b2c31}";
const std::string HEADPHONES = "{0.0.0.00000000}.{7b1d9e52-4a3c-4f86-b2e7-1c9d8f3a6e42}";
const std::string HEADSET = "{0.0.0.00000000}.{c94e07a3-2b6f-4d18-8e5a-f3b2d1c0e953}";

} // namespace

TEST_F(MachineSetupTest, DefaultMachineLayout) {
  for (const char* dir :
       {"C/Windows/System32", "C/Windows/Temp", "C/ProgramData", "C/Program Files",
        "C/Users/player/AppData/Roaming", "log", "tasks", "mutex"})
    EXPECT_TRUE(fs::is_directory(root() / dir)) << dir;

  const json settings = read_json(root() / "settings.json");
  EXPECT_EQ(settings["prompt"], "accept");
  EXPECT_EQ(settings["time_scale"], 1.0);
  EXPECT_EQ(settings["faults"], json::object());
  EXPECT_TRUE(settings["epoch_unix_ms"].is_number_integer());

  const json audio = read_json(root() / "audio.json");
  EXPECT_EQ(audio["default"], SPEAKERS) << "the first active device";
  EXPECT_EQ(audio["devices"][SPEAKERS], (json{{"name", "Speakers (Realtek(R) Audio)"},
                                              {"channels", 2},
                                              {"sample_rate", 48000},
                                              {"format", "F32"},
                                              {"rule", "plays"},
                                              {"signal", "silence"}}));
  EXPECT_EQ(audio["devices"][HEADSET]["name"], "Headset (Bluetooth Hands-Free Audio)");
  EXPECT_EQ(audio["devices"].size(), 3u);

  const fs::path curl = root() / "C/Windows/System32/curl.exe";
  ASSERT_TRUE(fs::is_symlink(curl));
  EXPECT_EQ(fs::read_symlink(curl).filename(), "curl.exe");
  EXPECT_TRUE(fs::is_regular_file(curl)) << "points at the built stand-in";
}

TEST_F(MachineSetupTest, DescribeMachineIsSortedAndStable) {
  const std::string text = sim::describe_machine();
  const std::string expected =
      "settings\n"
      "  faults: none\n"
      "  idle_ms: 0\n"
      "  keys_down: []\n"
      "  power: {\"battery_percent\":255,\"on_battery\":false,"
      "\"saver_on\":false}\n"
      "  prompt: accept\n"
      "  time_scale: 1.0\n"
      "  user: player\n"
      "services\n"
      "  AudioEndpointBuilder: running (start normal, stop normal, "
      "started 0 times)\n"
      "  AudioSrv: running (start normal, stop normal, started 0 times, needs "
      "AudioEndpointBuilder)\n"
      "processes\n"
      "  (none)\n"
      "audio\n"
      "  default: " +
      SPEAKERS + "\n  " + SPEAKERS +
      ": \"Speakers (Realtek(R) Audio)\", 2 ch, 48000 Hz, F32, plays, "
      "signal silence\n  " +
      HEADPHONES +
      ": \"Headphones (USB Audio Device)\", 2 ch, 48000 Hz, F32, plays, "
      "signal silence\n  " +
      HEADSET +
      ": \"Headset (Bluetooth Hands-Free Audio)\", 1 ch, 16000 Hz, I16, "
      "plays, signal silence\n"
      "mutexes\n"
      "  (none)\n"
      "tasks\n"
      "  (none)\n"
      "registry\n";
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(sim::describe_machine(), text) << "the same machine, the same text";
}

TEST_F(MachineSetupTest, ScenarioShapesTheMachine) {
  const json j = {{"user", "ana"},
                  {"devices",
                   {{{"id", "{0.0.0.00000000}.{aaaa}"}, {"state", 4}, {"description", "Old"}},
                    {{"id", "{0.0.0.00000000}.{bbbb}"},
                     {"interface_name", "Dock"},
                     {"channels", 6},
                     {"sample_rate", 44100},
                     {"sample_format", "I24"},
                     {"audio_rule", "silent-with-engine"},
                     {"signal", "tone:440:0.5"}},
                    {{"id", "{0.0.0.00000000}.{cccc}"}}}},
                  {"engine_installed", true},
                  {"time_scale", 20},
                  {"prompt_refused", true},
                  {"processes", {"RustClient.exe"}},
                  {"services", {{"AudioSrv", "wont-start"}, {"Spooler", "running"}}}};
  const TempDir temp("aurvik-scenario");
  const fs::path& dir = temp.path;
  sim::create_machine(dir, sim::scenario_from_json(j));

  EXPECT_TRUE(fs::is_directory(dir / "C/Users/ana/AppData/Roaming"));
  EXPECT_TRUE(fs::is_regular_file(dir / "C/Program Files/EqualizerAPO/config/config.txt"));
  const json settings = read_json(dir / "settings.json");
  EXPECT_EQ(settings["prompt"], "refuse");
  EXPECT_EQ(settings["time_scale"], 20.0);
  EXPECT_EQ(read_json(dir / "processes.json"), (json{{"processes", {"RustClient.exe"}}}));
  const json services = read_json(dir / "services.json");
  EXPECT_EQ(services["AudioSrv"]["state"], platform::SERVICE_STOPPED_STATE);
  EXPECT_EQ(services["AudioSrv"]["on_start"], "wont-start");
  EXPECT_EQ(services["Spooler"]["state"], platform::SERVICE_RUNNING_STATE);
  const json audio = read_json(dir / "audio.json");
  EXPECT_EQ(audio["default"], "{0.0.0.00000000}.{bbbb}") << "the first active one";
  EXPECT_EQ(audio["devices"]["{0.0.0.00000000}.{aaaa}"]["name"], "Old");
  EXPECT_EQ(audio["devices"]["{0.0.0.00000000}.{bbbb}"]["name"], "Dock");
  EXPECT_EQ(audio["devices"]["{0.0.0.00000000}.{cccc}"]["name"], "Audio device");
  EXPECT_EQ(audio["devices"]["{0.0.0.00000000}.{bbbb}"]["rule"], "silent-with-engine");
  EXPECT_EQ(std::string(std::getenv("AURVIK_MACHINE")), root().string())
      << "creating another machine leaves the current one current";
}

TEST(ScenarioJson, RefusesWhatItDoesNotKnowNamingTheMember) {
  struct Case {
    const char* text;
    const char* message_part;
  } cases[] = {
      {R"({"devics": []})", "unknown member \"devics\""},
      {R"({"devices": [{"id": "x", "colour": "red"}]})", "devices[0].colour"},
      {R"({"devices": [{"description": "no id"}]})", "needs its \"id\""},
      {R"({"devices": [{"id": "a"}, {"id": "A"}]})", "given twice"},
      {R"({"devices": [{"id": "a", "audio_rule": "loud"}]})", "devices[0].audio_rule"},
      {R"({"devices": [{"id": "a", "channels": 0}]})", "devices[0].channels"},
      {R"({"devices": [{"id": "a", "signal": "tone:440"}]})", "devices[0].signal"},
      {R"({"default_device": "nope"})", "default_device"},
      {R"({"time_scale": 0})", "time_scale"},
      {R"({"user": "../x"})", "user"},
      {R"({"services": {"AudioSrv": "sleepy"}})", "services.AudioSrv"},
      {R"({"processes": "rustclient.exe"})", "processes"},
      {R"({"engine_installed": "yes"})", "engine_installed"},
      {R"([])", "must be an object"},
  };
  for (const auto& c : cases) {
    try {
      sim::scenario_from_json(json::parse(c.text));
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
          << c.text << " -> " << e.what();
    }
  }
  const sim::Scenario ok = sim::scenario_from_json(json::parse(R"({"default_device": ""})"));
  EXPECT_TRUE(ok.devices.empty());
}

TEST_F(MachineSetupTest, FirstUseOfAnEmptyFolderLaysOutTheDefaultMachine) {
  const TempDir temp("aurvik-first-use");
  const fs::path& dir = temp.path;
  {
    testsupport::ScopedEnv env("AURVIK_MACHINE", dir.string());
    sim::reset_machine_cache();
    EXPECT_EQ(platform::service_state("AudioSrv").value(), platform::SERVICE_RUNNING_STATE);
    EXPECT_TRUE(fs::exists(dir / "settings.json"));
    EXPECT_TRUE(fs::exists(dir / "registry.json"));
  }
  sim::reset_machine_cache();
}

TEST_F(MachineSetupTest, WithoutAMachineNamedTheDefaultOneIsInTheUsersDataFolder) {
  const TempDir temp("aurvik-xdg");
  const fs::path& data = temp.path;
  {
    testsupport::ScopedEnv xdg("XDG_DATA_HOME", data.string());
    testsupport::ScopedEnv none("AURVIK_MACHINE", std::nullopt);
    sim::reset_machine_cache();
    EXPECT_EQ(sim::machine_root(), data / "aurvik" / "machine");
    EXPECT_TRUE(fs::exists(data / "aurvik" / "machine" / "services.json"));
    EXPECT_TRUE(fs::exists(data / "aurvik" / "machine" / "registry.json"));
    EXPECT_EQ(std::getenv("AURVIK_MACHINE"), nullptr);
  }
  sim::reset_machine_cache();
}

TEST_F(MachineSetupTest, WithoutAFolderOfTheUsersOwnTheProgramSaysSoAndMakesNoMachine) {
  const TempDir temp("aurvik-no-home");
  const fs::path shared = "/tmp/.local/share/aurvik/machine";
  const bool shared_was_there = fs::exists(shared);
  struct Case {
    const char* what;
    std::optional<std::string> home, xdg;
    std::optional<fs::path> machine; // where the default machine is made; none: refused
  };
  const Case cases[] = {
      {"neither HOME nor XDG_DATA_HOME", std::nullopt, std::nullopt, std::nullopt},
      {"both empty", "", "", std::nullopt},
      {"relative folders", "home", "data", std::nullopt},
      {"HOME", (temp.path / "home").string(), std::nullopt,
       temp.path / "home" / ".local" / "share" / "aurvik" / "machine"},
      {"XDG_DATA_HOME", std::nullopt, (temp.path / "data").string(),
       temp.path / "data" / "aurvik" / "machine"},
  };
  for (const Case& k : cases) {
    testsupport::ScopedEnv none("AURVIK_MACHINE", std::nullopt);
    testsupport::ScopedEnv home("HOME", k.home);
    testsupport::ScopedEnv xdg("XDG_DATA_HOME", k.xdg);
    testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
    // Started in the temporary folder, where a relative folder would land.
    const std::string aurvik = (testsupport::bin_dir() / "aurvik").string();
    const fs::path err = temp.path / "err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, temp.path.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> texts{aurvik, "--neutral"};
    std::vector<char*> argv{texts[0].data(), texts[1].data(), nullptr};
    pid_t pid = -1;
    int exit = -1;
    if (posix_spawn(&pid, aurvik.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    if (k.machine) {
      EXPECT_EQ(exit, 0) << k.what << ": " << read_text(err);
      EXPECT_TRUE(fs::exists(*k.machine / "registry.json")) << k.what;
    } else {
      EXPECT_NE(exit, 0) << k.what;
      EXPECT_NE(read_text(err).find("no simulated machine"), std::string::npos)
          << k.what << ": " << read_text(err);
      EXPECT_FALSE(fs::exists(temp.path / "home")) << k.what;
      EXPECT_FALSE(fs::exists(temp.path / "data")) << k.what;
      if (!shared_was_there) {
        EXPECT_FALSE(fs::exists(shared)) << k.what << ": a machine in a folder all users share";
      }
    }
    std::error_code ec;
    fs::remove_all(temp.path / "home", ec);
    fs::remove_all(temp.path / "data", ec);
  }
}

TEST_F(MachineSetupTest, AnotherProcessesFirstUseKeepsTheMachinesState) {
  ASSERT_EQ(sim::apply_condition({"prompt", "refuse"}).code, 0);
  platform::ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"snapshot"};
  auto p = platform::start_process(o);
  ASSERT_TRUE(p);
  p->wait(BOUND_MS);
  EXPECT_EQ(read_json(root() / "settings.json")["prompt"], "refuse");
}

TEST_F(MachineSetupTest, ToolCreatesShowsAndRefuses) {
  const TempDir temp("aurvik-tool");
  const fs::path& dir = temp.path;
  const fs::path scenario = dir / "scenario.json";
  std::ofstream(scenario) << R"({"user": "ana", "processes": ["RustClient.exe"],
                                 "services": {"AudioSrv": "stopped"}})";
  const fs::path machine = dir / "m";

  ToolRun r = run_tool({"create", "--scenario", scenario.string(), machine.string()});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(machine / "C/Users/ana/AppData/Roaming"));
  r = run_tool({"show", machine.string()});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "  user: ana")) << r.out;
  EXPECT_TRUE(has_line(r.out, "  RustClient.exe")) << r.out;
  EXPECT_TRUE(has_line(r.out, "  AudioSrv: stopped (start normal, stop normal, started 0 times, "
                              "needs AudioEndpointBuilder)"))
      << r.out;

  struct Failure {
    std::vector<std::string> args;
    int exit;
    const char* message_part;
  } failures[] = {
      {{"show", (dir / "empty").string()}, 1, "holds no machine"},
      {{"set", (dir / "empty").string(), "prompt", "refuse"}, 1, "holds no machine"},
      {{"set", machine.string(), "device", "silent", "{nope}"}, 1, "no device \"{nope}\""},
      {{"set", machine.string(), "prompt", "maybe"}, 2, "prompt accept | prompt refuse"},
      {{"set", machine.string(), "service", "AudioSrv", "asleep"}, 2, "\"asleep\""},
      {{"set", machine.string(), "time-scale", "0"}, 2, "time-scale N"},
      {{"set", machine.string(), "fault", "x", "-1"}, 2, "fault NAME CODE"},
      {{"set", machine.string(), "weather", "rain"}, 2, "unknown condition \"weather\""},
      {{"frobnicate"}, 2, "usage:"},
  };
  std::ofstream(dir / "bad.json") << R"({"devices": [{"id": "a", "volume": 3}]})";
  ToolRun bad = run_tool({"create", "--scenario", (dir / "bad.json").string(), machine.string()});
  EXPECT_EQ(bad.exit, 2);
  EXPECT_NE(bad.err.find("devices[0].volume"), std::string::npos) << bad.err;
  for (const auto& f : failures) {
    fs::create_directories(dir / "empty");
    ToolRun fr = run_tool(f.args);
    EXPECT_EQ(fr.exit, f.exit) << f.args[0] << " " << f.message_part;
    EXPECT_NE(fr.err.find(f.message_part), std::string::npos) << fr.err;
  }
  EXPECT_TRUE(fs::is_empty(dir / "empty")) << "show and set never make a machine up";
}

// A kind of condition is one row: the tool's usage shows its line, and its word
// reaches its own parser (which refuses the bare word with its own usage).
TEST_F(MachineSetupTest, EveryConditionKindIsShownByTheToolAndReachedByItsWord) {
  const std::string tool_usage = run_tool({"frobnicate"}).err;
  std::set<std::string_view> words;
  for (const sim::ConditionKind& kind : sim::condition_kinds()) {
    EXPECT_TRUE(words.insert(kind.word).second) << kind.word << " is listed twice";
    EXPECT_EQ(kind.usage.substr(0, kind.word.size() + 1), std::string(kind.word) + " ")
        << kind.usage;
    EXPECT_NE(tool_usage.find("  " + std::string(kind.usage) + "\n"), std::string::npos)
        << kind.word << "\n"
        << tool_usage;
    const sim::ConditionResult bare = sim::apply_condition({std::string(kind.word)});
    EXPECT_EQ(bare.code, 2) << kind.word;
    EXPECT_EQ(bare.message.find("unknown condition"), std::string::npos) << bare.message;
  }
  // Both tables are in it: the machine's own and the self-checks'.
  EXPECT_TRUE(words.count("fault") && words.count("value"));
}

TEST_F(MachineSetupTest, ADamagedFileIsNamedAndTheRestOfTheMachineKept) {
  struct Case {
    const char* file;
    const char* shown; // what show prints in its place
  } cases[] = {
      {"audio.json", "  audio.json is missing or damaged"},
      {"settings.json", "  settings.json is missing or damaged"},
      {"services.json", "  AudioSrv: running (start normal, stop normal, started 0 times, needs "
                        "AudioEndpointBuilder)"}, // recreated
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run_tool({"create", root().string()}).exit, 0);
    ASSERT_EQ(run_tool({"set", root().string(), "process", "running", "game.exe"}).exit, 0);
    std::ofstream(root() / c.file) << "{\"cut off";
    ToolRun r = run_tool({"show", root().string()});
    EXPECT_EQ(r.exit, 0) << c.file;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_TRUE(has_line(r.out, c.shown)) << r.out;
    EXPECT_TRUE(has_line(r.out, "  game.exe")) << c.file << ": the rest is kept\n" << r.out;
    EXPECT_EQ(read_text(root() / (std::string(c.file) + ".corrupt")), "{\"cut off");
  }
}

TEST_F(MachineSetupTest, ToolSetsConditions) {
  const std::string m = root().string();
  struct Case {
    std::vector<std::string> condition;
    std::string line; // in the machine's description afterwards
  } cases[] = {
      {{"process", "running", "RustClient.exe"}, "  RustClient.exe"},
      {{"device", "silent", SPEAKERS},
       "  " + SPEAKERS +
           ": \"Speakers (Realtek(R) Audio)\", 2 ch, 48000 Hz, F32, silent, signal silence"},
      {{"device", "busy", "{0.0.0.00000000}.{7B1D9E52-4A3C-4F86-B2E7-1C9D8F3A6E42}"},
       "  " + HEADPHONES +
           ": \"Headphones (USB Audio Device)\", 2 ch, 48000 Hz, F32, busy, signal silence"},
      {{"prompt", "refuse"}, "  prompt: refuse"},
      {{"service", "AudioSrv", "stopped"},
       "  AudioSrv: stopped (start normal, stop normal, started 0 times, needs "
       "AudioEndpointBuilder)"},
      {{"service", "AudioSrv", "wont-start"},
       "  AudioSrv: stopped (start wont-start, stop normal, started 0 times, needs "
       "AudioEndpointBuilder)"},
      {{"service", "audioendpointbuilder", "slow-stop"},
       "  AudioEndpointBuilder: running (start normal, stop slow-stop, started 0 times)"},
      {{"time-scale", "50"}, "  time_scale: 50.0"},
      {{"fault", "service_start", "1053"}, "  faults: service_start=1053"},
      {{"idle", "125000"}, "  idle_ms: 125000"},
      {{"key", "17", "down"}, "  keys_down: [17]"},
      {{"power", "saver-on"},
       "  power: {\"battery_percent\":255,\"on_battery\":false,\"saver_on\":true}"},
      {{"prompt", "accept"}, "  prompt: accept"},
      {{"process", "stopped", "rustclient.exe"}, "  (none)"},
      {{"fault", "service_start", "0"}, "  faults: none"},
      {{"key", "17", "up"}, "  keys_down: []"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"set", m};
    args.insert(args.end(), c.condition.begin(), c.condition.end());
    ToolRun r = run_tool(args);
    ASSERT_EQ(r.exit, 0) << c.condition[0] << ": " << r.err;
    ToolRun show = run_tool({"show", m});
    EXPECT_TRUE(has_line(show.out, c.line)) << c.condition[0] << "\n" << show.out;
  }
}

TEST_F(MachineSetupTest, CurlStandInHandsOverArgumentsStdinAndStdout) {
  const fs::path data = root() / "C/Windows/Temp/in.txt";
  std::ofstream(data) << "payload from a file";
  platform::ProcessOptions get;
  get.program = "C:\\Windows\\System32\\curl.exe";
  get.args = {"-sS", "file://" + data.string()};
  get.pipe_stdout = true;
  auto p = platform::start_process(get);
  ASSERT_TRUE(p) << p.error().text();
  std::string out;
  EXPECT_EQ(p->read_all(out, 4096, BOUND_MS), platform::ReadStatus::Eof);
  EXPECT_EQ(out, "payload from a file");
  EXPECT_EQ(p->wait(BOUND_MS), 0u);

  const fs::path upload = root() / "C/Windows/Temp/out.txt";
  platform::ProcessOptions put;
  put.program = "C:\\Windows\\System32\\curl.exe";
  put.args = {"-sS", "-T", "-", "file://" + upload.string()};
  put.pipe_stdin = true;
  auto q = platform::start_process(put);
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->write_stdin("{\"v\":1,\"e\":\"sealed\"}"));
  q->close_stdin();
  EXPECT_EQ(q->wait(BOUND_MS), 0u);
  EXPECT_EQ(read_text(upload), "{\"v\":1,\"e\":\"sealed\"}");

  platform::ProcessOptions missing = get;
  missing.args = {"-sS", "file://" + (root() / "nothing").string()};
  auto m = platform::start_process(missing);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wait(BOUND_MS), 37u) << "curl's own exit code: couldn't read file";

  std::istringstream log(read_text(root() / "log/tools.log"));
  std::vector<json> lines;
  for (std::string line; std::getline(log, line);)
    lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (json{{"tool", "curl.exe"},
                            {"argv", {"-sS", "file://" + data.string()}},
                            {"token", "user"}}));
  EXPECT_EQ(lines[1]["argv"][1], "-T");
}
