#pragma once
// Control of the simulated machine for the stand-in tools, aurvik-machine and
// tests. Never included by src/: the program sees the machine only through the
// platform headers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/security.hpp"

namespace sim {

using nlohmann::json;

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

// ---- the machine's folder and state files ----------------------------------

// The machine's root folder; a default machine is created on first use.
const std::filesystem::path& machine_root();
// Forget the cached root (tests that switch AURVIK_MACHINE within one process).
void reset_machine_cache();

// A state file of the machine ("registry.json", "services.json", ...).
// Reads never see half a write: writers replace the file by a rename.
// The returned document is shared and never changes; a later write makes a new one.
std::shared_ptr<const json> read_doc(const std::string& name);
// A locked read-modify-write: `change` gets the current document (null when the
// file is missing) and edits it in place; it is then written through a
// temporary file and a rename. Two processes updating at once lose nothing.
// Returning false from `change` leaves the file untouched.
bool update_doc(const std::string& name, const std::function<bool(json&)>& change);

// Writes a file through a temporary sibling and a rename.
bool write_file_atomic(const std::filesystem::path& path, const std::string& bytes);

// settings.json members.
double time_scale();

// ---- conditions --------------------------------------------------------------
// Conditions that tests and `aurvik-machine set` put a machine in, each a short
// phrase of words ("service AudioSrv stopped", "fault RegOpenKeyExW 5"). The
// kinds are rows of one table (machine_conditions.cpp, and for what only the
// self-checks read, machine_check_conditions.cpp); `aurvik-machine`'s usage
// prints their lines.

struct ConditionResult {
  int code = 0;        // 0 done, 1 the machine has no such thing, 2 not a condition
  std::string message; // why not, for people
};

// One kind of condition: its first word, its usage line, and what applies it.
struct ConditionKind {
  std::string_view word;
  std::string_view usage;
  ConditionResult (*apply)(const std::vector<std::string>& words);
};

// Every kind, in the order the usage lists them.
std::vector<ConditionKind> condition_kinds();

// Applies one condition to the current machine.
ConditionResult apply_condition(const std::vector<std::string>& words);

// ---- parts of the machine that the sim's own tests reach -------------------

// registry.json of a new machine from its scenario (devices, engine keys, ...).
// create_machine calls it while the machine being created is the current
// machine (machine_root()), after its folders and its other state files exist.
void write_machine_registry(const Scenario& scenario);

// The machine's one interactive user (its hive under HKEY_USERS).
const platform::Sid& machine_user_sid();
// Forgets the privileges this process enabled (tests that switch tokens
// within one process).
void reset_privileges();

// How long a normal and a slow start or stop of a service stays pending, in
// machine ms.
constexpr int64_t SERVICE_PENDING_MS = 300;
constexpr int64_t SERVICE_SLOW_PENDING_MS = 30000;
// services.json as it is now; a missing or damaged file is recreated with the
// default services first (and said so on standard error).
nlohmann::json load_services();

// The kernel's start time of a live, non-zombie process (clock ticks since
// boot), or 0 when there is no such process.
uint64_t process_start_time(pid_t pid);

// Every mutex of the machine by name, with its state as the machine sees it:
// "free", "held by pid N" or "abandoned by pid N".
std::vector<std::pair<std::string, std::string>> describe_mutexes();

} // namespace sim
