// A scenario file: the members of Scenario and DeviceSpec by name. A member
// that does not exist is refused, so a typing mistake in a test's scenario is
// found at once instead of silently giving the default machine.
#include <cctype>
#include <set>
#include <stdexcept>

#include "audio_doc.hpp"
#include "service_records.hpp"
#include "sim_machine.hpp"

namespace sim {
namespace {

using nlohmann::json;

[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  throw std::invalid_argument("scenario: " + where + ": " + why);
}

void only_members(const json& j, const std::string& where, const std::set<std::string>& allowed) {
  if (!j.is_object())
    refuse(where, "must be an object");
  for (const auto& [key, value] : j.items()) {
    if (allowed.count(key))
      continue;
    std::string list;
    for (const auto& a : allowed)
      list += (list.empty() ? "" : ", ") + a;
    refuse(where.empty() ? key : where + "." + key,
           "unknown member \"" + key + "\" (known members: " + list + ")");
  }
}

std::string path_of(const std::string& where, const std::string& key) {
  return where.empty() ? key : where + "." + key;
}

std::string text(const json& j, const std::string& where, const std::string& key) {
  if (!j[key].is_string())
    refuse(path_of(where, key), "must be a text");
  return j[key].get<std::string>();
}

bool flag(const json& j, const std::string& where, const std::string& key) {
  if (!j[key].is_boolean())
    refuse(path_of(where, key), "must be true or false");
  return j[key].get<bool>();
}

uint64_t number(const json& j, const std::string& where, const std::string& key, uint64_t max) {
  const bool whole =
      j[key].is_number_unsigned() || (j[key].is_number_integer() && j[key].get<int64_t>() >= 0);
  if (!whole || j[key].get<uint64_t>() > max)
    refuse(path_of(where, key), "must be a whole number from 0 to " + std::to_string(max));
  return j[key].get<uint64_t>();
}

DeviceSpec device_from_json(const json& j, const std::string& where) {
  only_members(j, where,
               {"id", "description", "interface_name", "state", "speakers_form_factor",
                "bluetooth_handsfree", "virtual_device", "engine_attached", "half_attached",
                "sample_rate", "channels", "sample_format", "audio_rule", "signal",
                "state_big_endian", "half_attached_second", "instance_path"});
  DeviceSpec d;
  if (!j.contains("id"))
    refuse(where, "a device needs its \"id\"");
  d.id = text(j, where, "id");
  if (d.id.empty() || d.id.find('\\') != std::string::npos)
    refuse(path_of(where, "id"), "must be a registry key name (not empty, no backslash)");
  if (j.contains("description"))
    d.description = text(j, where, "description");
  if (j.contains("interface_name"))
    d.interface_name = text(j, where, "interface_name");
  if (j.contains("state"))
    d.state = uint32_t(number(j, where, "state", 0xFFFFFFFFu));
  for (auto [key, field] : {std::pair{"speakers_form_factor", &d.speakers_form_factor},
                            std::pair{"bluetooth_handsfree", &d.bluetooth_handsfree},
                            std::pair{"virtual_device", &d.virtual_device},
                            std::pair{"engine_attached", &d.engine_attached},
                            std::pair{"half_attached", &d.half_attached},
                            std::pair{"state_big_endian", &d.state_big_endian},
                            std::pair{"half_attached_second", &d.half_attached_second}})
    if (j.contains(key))
      *field = flag(j, where, key);
  if (j.contains("instance_path"))
    d.instance_path = text(j, where, "instance_path");
  if (j.contains("sample_rate")) {
    d.sample_rate = uint32_t(number(j, where, "sample_rate", 768000));
    if (d.sample_rate == 0)
      refuse(path_of(where, "sample_rate"), "must not be 0");
  }
  if (j.contains("channels")) {
    d.channels = uint16_t(number(j, where, "channels", 32));
    if (d.channels == 0)
      refuse(path_of(where, "channels"), "must not be 0");
  }
  if (j.contains("sample_format")) {
    d.sample_format = text(j, where, "sample_format");
    if (!valid_sample_format(d.sample_format))
      refuse(path_of(where, "sample_format"), "\"" + d.sample_format + "\" is not a sample format");
  }
  if (j.contains("audio_rule")) {
    d.audio_rule = text(j, where, "audio_rule");
    if (!valid_audio_rule(d.audio_rule))
      refuse(path_of(where, "audio_rule"),
             "\"" + d.audio_rule +
                 "\" is not one of plays, silent, silent-with-engine, busy, error, "
                 "silent-until-restart");
  }
  if (j.contains("signal")) {
    d.signal = text(j, where, "signal");
    if (!valid_signal(d.signal))
      refuse(path_of(where, "signal"),
             "\"" + d.signal + "\" is not silence, tone:<hz>:<amplitude 0..1> or wav:<path>");
  }
  return d;
}

} // namespace

Scenario scenario_from_json(const json& j) {
  only_members(j, "",
               {"user", "devices", "default_device", "engine_installed", "time_scale",
                "prompt_refused", "processes", "services", "conditions"});
  Scenario s;
  if (j.contains("user")) {
    s.user = text(j, "", "user");
    if (s.user.empty() || s.user.find_first_of("/\\") != std::string::npos || s.user == "." ||
        s.user == "..")
      refuse("user", "must be a plain account name");
  }
  if (j.contains("devices")) {
    if (!j["devices"].is_array())
      refuse("devices", "must be a list of devices");
    std::set<std::string> ids;
    for (size_t i = 0; i < j["devices"].size(); ++i) {
      const std::string where = "devices[" + std::to_string(i) + "]";
      DeviceSpec d = device_from_json(j["devices"][i], where);
      std::string folded = d.id;
      for (char& c : folded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
      if (!ids.insert(folded).second)
        refuse(where + ".id", "\"" + d.id + "\" is given twice (ids are compared without case)");
      s.devices.push_back(std::move(d));
    }
  }
  if (j.contains("default_device")) {
    s.default_device = text(j, "", "default_device");
    const auto& devices = s.devices.empty() ? default_devices() : s.devices;
    bool known = s.default_device.empty();
    for (const auto& d : devices)
      known = known || d.id == s.default_device;
    if (!known)
      refuse("default_device", "\"" + s.default_device + "\" is not one of the devices");
  }
  if (j.contains("engine_installed"))
    s.engine_installed = flag(j, "", "engine_installed");
  if (j.contains("time_scale")) {
    if (!j["time_scale"].is_number() || !(j["time_scale"].get<double>() > 0))
      refuse("time_scale", "must be a number above 0");
    s.time_scale = j["time_scale"].get<double>();
  }
  if (j.contains("prompt_refused"))
    s.prompt_refused = flag(j, "", "prompt_refused");
  if (j.contains("processes")) {
    if (!j["processes"].is_array())
      refuse("processes", "must be a list of executable names");
    for (const auto& p : j["processes"]) {
      if (!p.is_string() || p.get<std::string>().empty())
        refuse("processes", "must be a list of executable names");
      s.processes.push_back(p.get<std::string>());
    }
  }
  if (j.contains("services")) {
    if (!j["services"].is_object())
      refuse("services", "must map service names to a state or behaviour");
    for (const auto& [name, value] : j["services"].items()) {
      if (!value.is_string())
        refuse("services." + name, "must be a text");
      const std::string v = value.get<std::string>();
      if (v != "running" && v != "stopped" && !valid_start_behaviour(v) && !valid_stop_behaviour(v))
        refuse("services." + name,
               "\"" + v +
                   "\" is not running, stopped, or one of normal, slow-start, wont-start, "
                   "disabled, slow-stop, wont-stop, refuse-stop");
      s.services[name] = v;
    }
  }
  if (j.contains("conditions")) {
    const json& list = j["conditions"];
    if (!list.is_array())
      refuse("conditions", "must be a list of conditions, each a list of words");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string where = "conditions[" + std::to_string(i) + "]";
      if (!list[i].is_array() || list[i].empty())
        refuse(where, "must be a non-empty list of words");
      std::vector<std::string> words;
      for (const auto& word : list[i]) {
        if (!word.is_string())
          refuse(where, "must be a list of texts");
        words.push_back(word.get<std::string>());
      }
      s.conditions.push_back(std::move(words));
    }
  }
  return s;
}

} // namespace sim
