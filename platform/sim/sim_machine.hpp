#pragma once
// Control of the simulated machine for the stand-in tools, aurvik-machine and
// tests. Never included by src/: the program sees the machine only through the
// platform headers.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim {

// One playback device of a scenario.
struct DeviceSpec {
  std::string id;             // the Render key name, "{0.0.0.00000000}.{guid}"
  std::string description;    // "Speakers", "Headphones", ...
  std::string interface_name; // "Realtek(R) Audio", ...
  uint32_t state = 1;         // DeviceState
  bool speakers_form_factor = false;
  bool bluetooth_handsfree = false;
  bool virtual_device = false;
  bool engine_attached = false; // the engine's class ids in its slots
  bool half_attached = false;   // only the first class id
  uint32_t sample_rate = 48000;
  uint16_t channels = 2;
  std::string sample_format = "F32";
  std::string audio_rule =
      "plays"; // plays, silent, silent-with-engine, busy, error, silent-until-restart
  std::string signal =
      "silence"; // what loopback captures: "silence", "tone:<hz>:<amplitude>", "wav:<path>"
  // Effects of other makers in FxProperties: slot number (1, 2, 5, 6, 7, 13, 14,
  // 15) -> class id text. A device with none of these and no engine has no
  // FxProperties key at all.
  std::map<int, std::string> fx_slots;
  // DeviceState stored as REG_DWORD_BIG_ENDIAN (Windows reads it the same).
  bool state_big_endian = false;
  // Only the second class id, in slot 1: half-attached, and not named by the
  // engine status (which looks for the first).
  bool half_attached_second = false;
  // The enumerator path ("SWD\MMDEVAPI\...", "BTHENUM\..."); empty: one
  // that fits the device's kind.
  std::string instance_path;
};

struct Scenario {
  std::string user = "player";
  std::vector<DeviceSpec>
      devices;                // empty: the default set (two active devices, a Bluetooth headset)
  std::string default_device; // id of the default output; empty: the first active one
  bool engine_installed = false;
  double time_scale = 1.0;
  bool prompt_refused = false;
  std::vector<std::string> processes;          // extra running executables, e.g. "rustclient.exe"
  std::map<std::string, std::string> services; // name -> "running" / "stopped" / "wont-start"
  // `aurvik-machine set` conditions, each as its words, applied in order once
  // the machine is laid out (a machine with several faults at once).
  std::vector<std::vector<std::string>> conditions;
};

// The default device set of a new machine.
std::vector<DeviceSpec> default_devices();
// Lays out a machine in `root` (which may exist; its state files are replaced).
// A condition of the scenario that cannot be applied throws std::invalid_argument.
void create_machine(const std::filesystem::path& root, const Scenario& scenario);
// A scenario from its JSON form (members as above; unknown members are refused).
Scenario scenario_from_json(const nlohmann::json& j);

// The machine's state as readable, sorted text (registry, services, processes,
// audio, tasks), for golden files.
std::string describe_machine();
// Only the registry below a key ("HKLM\\SOFTWARE\\EqualizerAPO"), sorted.
std::string describe_registry(const std::string& key_path);

// Tests that stand in for the program: the path this process reports as its
// own executable from now on (empty: the real one again). Children are not
// affected; they report their own.
void override_current_exe(const std::filesystem::path& path);

// While alive, registry access checks are skipped in this process: the
// machine's own set-up (and its tools) build keys with any owner and list.
class SetupScope {
public:
  SetupScope();
  ~SetupScope();
  SetupScope(const SetupScope&) = delete;
  SetupScope& operator=(const SetupScope&) = delete;
};
bool in_setup_scope();

} // namespace sim
