// Laying out a new simulated machine: its folders, its state files and the
// stand-in tools in its System32.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "audio_doc.hpp"
#include "machine.hpp"
#include "machine_check_conditions.hpp"
#include "platform/service.hpp"
#include "service_records.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;

namespace sim {
namespace {

// The stand-in tools: the built binary's name and where the machine holds it,
// relative to System32.
struct Tool {
  const char* binary;
  const char* place;
};
constexpr Tool STAND_IN_TOOLS[] = {
    {"curl.exe", "curl.exe"},
    {"powershell.exe", "WindowsPowerShell/v1.0/powershell.exe"},
    {"schtasks.exe", "schtasks.exe"},
    {"taskkill.exe", "taskkill.exe"},
};

// Where the built binaries are: AURVIK_BIN_DIR, else beside the running executable.
fs::path bin_dir() {
  if (const char* env = std::getenv("AURVIK_BIN_DIR"); env && *env)
    return fs::path(env);
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return {};
  return fs::path(std::string(buffer, size_t(n))).parent_path();
}

void link_tools(const fs::path& system32) {
  const fs::path bins = bin_dir();
  if (bins.empty())
    return;
  std::error_code ec;
  for (const Tool& tool : STAND_IN_TOOLS) {
    const fs::path target = fs::absolute(bins / tool.binary, ec);
    if (!fs::is_regular_file(target, ec))
      continue; // not built (yet): the machine simply has no such tool
    const fs::path link = system32 / tool.place;
    fs::create_directories(link.parent_path(), ec);
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
  }
}

void write_json(const fs::path& path, const json& doc) {
  write_file_atomic(path, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

json settings_doc(const Scenario& s) {
  using namespace std::chrono;
  const int64_t now_ms =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return json{{"user", s.user},
              {"time_scale", s.time_scale},
              {"epoch_unix_ms", now_ms},
              {"prompt", s.prompt_refused ? "refuse" : "accept"},
              {"faults", json::object()},
              {"power", default_power()},
              {"idle_ms", 0},
              {"keys_down", json::array()}};
}

json services_doc(const Scenario& s) {
  json doc = default_services_doc();
  for (const auto& [name, condition] : s.services) {
    std::string key = find_service(doc, name);
    if (key.empty()) {
      key = name;
      doc[key] = service_record(platform::SERVICE_RUNNING_STATE);
    }
    json& record = doc[key];
    if (condition == "stopped") {
      record["state"] = platform::SERVICE_STOPPED_STATE;
    } else if (condition == "running") {
      record["state"] = platform::SERVICE_RUNNING_STATE;
    } else if (valid_start_behaviour(condition)) {
      record["on_start"] = condition;
      if (condition == "wont-start" || condition == "disabled")
        record["state"] = platform::SERVICE_STOPPED_STATE;
    } else if (valid_stop_behaviour(condition)) {
      record["on_stop"] = condition;
    }
  }
  return doc;
}

// While a machine that is not the current one is laid out, it is made the
// current one, so the parts written through the machine's own functions land
// in it. A machine created on first use is the current one already.
class CurrentMachine {
public:
  explicit CurrentMachine(const fs::path& root) {
    const char* env = std::getenv("AURVIK_MACHINE");
    std::error_code ec;
    if (env && *env && fs::absolute(env, ec) == root)
      return;
    switched_ = true;
    if (env)
      previous_ = std::string(env);
    ::setenv("AURVIK_MACHINE", root.c_str(), 1);
    reset_machine_cache();
  }
  ~CurrentMachine() {
    if (!switched_)
      return;
    if (previous_)
      ::setenv("AURVIK_MACHINE", previous_->c_str(), 1);
    else
      ::unsetenv("AURVIK_MACHINE");
    reset_machine_cache();
  }
  CurrentMachine(const CurrentMachine&) = delete;
  CurrentMachine& operator=(const CurrentMachine&) = delete;

private:
  bool switched_ = false;
  std::optional<std::string> previous_;
};

// The machine being created by this thread: its first use from inside the
// creation (through a part) must not start another creation.
thread_local const fs::path* t_creating = nullptr;

} // namespace

std::vector<DeviceSpec> default_devices() {
  DeviceSpec speakers;
  speakers.id = "{0.0.0.00000000}.{3f6a2c41-8d5e-4b7a-9c12-5e8f0a1b2c31}";
  speakers.description = "Speakers";
  speakers.interface_name = "Realtek(R) Audio";
  speakers.speakers_form_factor = true;

  DeviceSpec headphones;
  headphones.id = "{0.0.0.00000000}.{7b1d9e52-4a3c-4f86-b2e7-1c9d8f3a6e42}";
  headphones.description = "Headphones";
  headphones.interface_name = "USB Audio Device";

  // A paired Bluetooth headset in its hands-free profile: 16 kHz mono.
  DeviceSpec headset;
  headset.id = "{0.0.0.00000000}.{c94e07a3-2b6f-4d18-8e5a-f3b2d1c0e953}";
  headset.description = "Headset";
  headset.interface_name = "Bluetooth Hands-Free Audio";
  headset.bluetooth_handsfree = true;
  headset.sample_rate = 16000;
  headset.channels = 1;
  headset.sample_format = "I16";

  return {speakers, headphones, headset};
}

void create_machine(const fs::path& root_in, const Scenario& scenario_in) {
  std::error_code ec;
  const fs::path root = fs::absolute(root_in, ec);
  if (t_creating && *t_creating == root)
    return; // the machine's first use from inside its own creation
  Scenario scenario = scenario_in;
  if (scenario.devices.empty())
    scenario.devices = default_devices();

  const fs::path c = root / "C";
  for (const fs::path& dir :
       {c / "Windows" / "System32", c / "Windows" / "Temp", c / "ProgramData", c / "Program Files",
        c / "Users" / scenario.user / "AppData" / "Roaming", root / "log", root / "tasks",
        root / "mutex", root / "procs"})
    fs::create_directories(dir, ec);

  write_json(root / "settings.json", settings_doc(scenario));
  write_json(root / "services.json", services_doc(scenario));
  write_json(root / "processes.json", json{{"processes", scenario.processes}});
  write_json(root / "audio.json", audio_doc(scenario));
  link_tools(c / "Windows" / "System32");

  if (scenario.engine_installed) {
    // The engine's folder as its installer leaves it: the effect DLL that its
    // class registration names, and a configuration of the user's own that
    // the program must keep when it takes config.txt over.
    const fs::path folder = c / "Program Files" / "EqualizerAPO";
    const fs::path config = folder / "config";
    fs::create_directories(config, ec);
    if (!fs::exists(folder / "EqualizerAPO.dll", ec))
      std::ofstream(folder / "EqualizerAPO.dll", std::ios::binary) << "engine effect stand-in\n";
    if (!fs::exists(config / "config.txt", ec))
      std::ofstream(config / "config.txt", std::ios::binary) << "Preamp: -6 dB\n";
    // Its device picker, when this build has the stand-in.
    const fs::path picker = fs::absolute(bin_dir() / "Configurator.exe", ec);
    if (!bin_dir().empty() && fs::is_regular_file(picker, ec)) {
      fs::remove(folder / "Configurator.exe", ec);
      fs::create_symlink(picker, folder / "Configurator.exe", ec);
    }
  }

  struct Creating {
    const fs::path* outer;
    explicit Creating(const fs::path* root) : outer(t_creating) { t_creating = root; }
    ~Creating() { t_creating = outer; }
  } creating(&root);
  CurrentMachine current(root);
  write_machine_registry(scenario);
  apply_check_defaults();
  for (size_t i = 0; i < scenario.conditions.size(); ++i) {
    const ConditionResult r = apply_condition(scenario.conditions[i]);
    if (r.code != 0)
      throw std::invalid_argument("scenario: conditions[" + std::to_string(i) + "]: " + r.message);
  }
}

json default_power() {
  return {{"on_battery", false}, {"battery_percent", 255}, {"saver_on", false}};
}

} // namespace sim
