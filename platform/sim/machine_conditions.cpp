#include "platform/text.hpp"
#include "sim_machine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "audio_doc.hpp"
#include "machine.hpp"
#include "machine_check_conditions.hpp"
#include "platform/time.hpp"
#include "service_records.hpp"

namespace sim {
namespace {

ConditionResult usage(const std::string& why) { return {2, why}; }
ConditionResult written(bool ok, const std::string& file) {
  if (ok)
    return {};
  return {1, "could not write " + file};
}

bool whole_number(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty() || text.size() > 20 || !std::all_of(text.begin(), text.end(), ::isdigit))
    return false;
  errno = 0;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 && out <= max;
}

// settings.json changed in place; a missing or damaged one starts empty.
bool change_settings(const std::function<void(json&)>& change) {
  return update_doc("settings.json", [&](json& doc) {
    if (!doc.is_object())
      doc = json::object();
    change(doc);
    return true;
  });
}

ConditionResult process_condition(const std::vector<std::string>& w) {
  if (w.size() != 3 || (w[1] != "running" && w[1] != "stopped"))
    return usage("process running NAME | process stopped NAME");
  const std::string& name = w[2];
  const bool run = w[1] == "running";
  return written(update_doc("processes.json",
                            [&](json& doc) {
                              if (!doc.is_object() || !doc.contains("processes") ||
                                  !doc["processes"].is_array())
                                doc = {{"processes", json::array()}};
                              json& list = doc["processes"];
                              json kept = json::array();
                              for (const auto& p : list)
                                if (!p.is_string() || platform::ascii_lower(p.get<std::string>()) !=
                                                          platform::ascii_lower(name))
                                  kept.push_back(p);
                              if (run)
                                kept.push_back(name);
                              list = kept;
                              return true;
                            }),
                 "processes.json");
}

ConditionResult device_condition(const std::vector<std::string>& w) {
  if (w.size() != 3 || !valid_audio_rule(w[1]))
    return usage("device <plays|silent|silent-with-engine|busy|error|silent-until-restart> ID");
  ConditionResult result{1, "audio.json has no device \"" + w[2] + "\""};
  update_doc("audio.json", [&](json& doc) {
    if (!doc.is_object() || !doc.contains("devices") || !doc["devices"].is_object()) {
      result.message = "audio.json is missing or damaged; recreate the machine";
      return false;
    }
    json& devices = doc["devices"];
    std::string key;
    if (devices.contains(w[2]))
      key = w[2];
    else
      for (const auto& [id, d] : devices.items())
        if (platform::ascii_lower(id) == platform::ascii_lower(w[2]))
          key = id;
    if (key.empty())
      return false;
    devices[key]["rule"] = w[1];
    result = {};
    return true;
  });
  return result;
}

ConditionResult time_scale_condition(const std::vector<std::string>& w) {
  char* end = nullptr;
  const double scale = w.size() == 2 ? std::strtod(w[1].c_str(), &end) : 0;
  if (w.size() != 2 || w[1].empty() || *end || !(scale > 0) || scale > 1e6)
    return usage("time-scale N (a number above 0)");
  // The machine's clock restarts from the real time at the new scale; pending
  // services keep the machine time they still had to go.
  const int64_t old_now = platform::unix_millis();
  using namespace std::chrono;
  const int64_t real_now =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  load_services();
  update_doc("services.json", [&](json& doc) {
    if (!doc.is_object())
      return false;
    for (auto& [name, record] : doc.items()) {
      settle_service(record, old_now);
      const int64_t until = record.value("pending_until_ms", int64_t(0));
      if (until > 0)
        record["pending_until_ms"] = real_now + (until - old_now);
    }
    return true;
  });
  return written(change_settings([&](json& s) {
                   s["time_scale"] = scale;
                   s["epoch_unix_ms"] = real_now;
                 }),
                 "settings.json");
}

ConditionResult fault_condition(const std::vector<std::string>& w) {
  uint64_t code = 0;
  if (w.size() != 3 || w[1].empty() || !whole_number(w[2], 0xFFFFFFFFu, code))
    return usage("fault NAME CODE (a Windows error code; 0 removes the fault)");
  return written(change_settings([&](json& s) {
                   if (!s.contains("faults") || !s["faults"].is_object())
                     s["faults"] = json::object();
                   if (code == 0)
                     s["faults"].erase(w[1]);
                   else
                     s["faults"][w[1]] = code;
                 }),
                 "settings.json");
}

ConditionResult key_condition(const std::vector<std::string>& w) {
  uint64_t vk = 0;
  if (w.size() != 3 || !whole_number(w[1], 255, vk) || (w[2] != "down" && w[2] != "up"))
    return usage("key VK down | key VK up (VK a virtual-key code, 0..255)");
  return written(change_settings([&](json& s) {
                   json keys = json::array();
                   if (s.contains("keys_down") && s["keys_down"].is_array())
                     for (const auto& k : s["keys_down"])
                       if (!(k.is_number_unsigned() && k.get<uint64_t>() == vk))
                         keys.push_back(k);
                   if (w[2] == "down")
                     keys.push_back(vk);
                   s["keys_down"] = keys;
                 }),
                 "settings.json");
}

ConditionResult power_condition(const std::vector<std::string>& w) {
  if (w.size() != 2 ||
      (w[1] != "ac" && w[1] != "battery" && w[1] != "saver-on" && w[1] != "saver-off"))
    return usage("power ac | power battery | power saver-on | power saver-off");
  return written(change_settings([&](json& s) {
                   if (!s.contains("power") || !s["power"].is_object())
                     s["power"] = default_power();
                   if (w[1] == "ac" || w[1] == "battery")
                     s["power"]["on_battery"] = w[1] == "battery";
                   else
                     s["power"]["saver_on"] = w[1] == "saver-on";
                 }),
                 "settings.json");
}

ConditionResult prompt_condition(const std::vector<std::string>& w) {
  if (w.size() != 2 || (w[1] != "accept" && w[1] != "refuse"))
    return usage("prompt accept | prompt refuse");
  return written(change_settings([&](json& s) { s["prompt"] = w[1]; }), "settings.json");
}

ConditionResult installer_condition(const std::vector<std::string>& w) {
  static const char* const modes[] = {"normal", "fail",           "no-dll", "installs-then-fails",
                                      "hang",   "device-selector"};
  if (w.size() != 2 ||
      std::none_of(std::begin(modes), std::end(modes), [&](const char* m) { return w[1] == m; }))
    return usage("installer <normal|fail|no-dll|installs-then-fails|hang|device-selector>");
  return written(change_settings([&](json& s) { s["installer"] = w[1]; }), "settings.json");
}

ConditionResult schtasks_condition(const std::vector<std::string>& w) {
  if (w.size() != 2 || (w[1] != "normal" && w[1] != "hang"))
    return usage("schtasks normal | schtasks hang");
  return written(change_settings([&](json& s) { s["schtasks"] = w[1]; }), "settings.json");
}

ConditionResult service_condition(const std::vector<std::string>& w) {
  if (w.size() != 3 || w[1].empty())
    return usage("service NAME <running|stopped|normal|slow-start|wont-start|disabled|"
                 "slow-stop|wont-stop|refuse-stop>");
  if (!set_service_condition(w[1], w[2]))
    return usage("\"" + w[2] + "\" is not a service state or behaviour");
  return {};
}

ConditionResult idle_condition(const std::vector<std::string>& w) {
  uint64_t ms = 0;
  if (w.size() != 2 || !whole_number(w[1], UINT64_MAX / 2, ms))
    return usage("idle MS (milliseconds since the last input)");
  return written(change_settings([&](json& s) { s["idle_ms"] = ms; }), "settings.json");
}

// The machine's own kinds, in the order the usage lists them.
constexpr ConditionKind MACHINE_CONDITIONS[] = {
    {"process", "process running NAME | process stopped NAME", process_condition},
    {"device", "device <plays|silent|silent-with-engine|busy|error|silent-until-restart> ID",
     device_condition},
    {"prompt", "prompt accept | prompt refuse   (the elevation prompt's answer)", prompt_condition},
    {"installer",
     "installer <normal|fail|no-dll|installs-then-fails|hang|device-selector>   (the engine "
     "installer stand-in)",
     installer_condition},
    {"schtasks", "schtasks normal | schtasks hang   (hang: schtasks.exe never answers)",
     schtasks_condition},
    {"service",
     "service NAME <running|stopped|normal|slow-start|wont-start|disabled|slow-stop|wont-stop|"
     "refuse-stop>",
     service_condition},
    {"time-scale", "time-scale N", time_scale_condition},
    {"fault", "fault NAME CODE   (CODE 0 removes the fault)", fault_condition},
    {"idle", "idle MS", idle_condition},
    {"key", "key VK down | key VK up", key_condition},
    {"power", "power ac | power battery | power saver-on | power saver-off", power_condition},
};

} // namespace

std::vector<ConditionKind> condition_kinds() {
  std::vector<ConditionKind> kinds(std::begin(MACHINE_CONDITIONS), std::end(MACHINE_CONDITIONS));
  for (const ConditionKind& kind : check_condition_kinds())
    kinds.push_back(kind);
  return kinds;
}

ConditionResult apply_condition(const std::vector<std::string>& w) {
  if (w.empty())
    return usage("no condition given");
  for (const ConditionKind& kind : condition_kinds())
    if (w[0] == kind.word)
      return kind.apply(w);
  return usage("unknown condition \"" + w[0] + "\"");
}

} // namespace sim
