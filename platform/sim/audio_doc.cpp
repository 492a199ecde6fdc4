#include "audio_doc.hpp"

#include <cstdlib>

namespace sim {

bool valid_audio_rule(const std::string& rule) {
  for (const char* r :
       {"plays", "silent", "silent-with-engine", "busy", "error", "silent-until-restart"})
    if (rule == r)
      return true;
  return false;
}

bool valid_sample_format(const std::string& format) {
  // The mix formats an endpoint can have: PCM of 8 (unsigned) to 64 bits, or float.
  for (const char* f : {"U8", "I16", "I24", "I32", "I64", "F32", "F64"})
    if (format == f)
      return true;
  return false;
}

bool valid_signal(const std::string& signal) {
  if (signal == "silence")
    return true;
  if (signal.rfind("wav:", 0) == 0)
    return signal.size() > 4;
  if (signal.rfind("tone:", 0) == 0) {
    const std::string rest = signal.substr(5);
    const auto colon = rest.find(':');
    if (colon == std::string::npos)
      return false;
    const std::string hz = rest.substr(0, colon), amp = rest.substr(colon + 1);
    char* end = nullptr;
    const double h = std::strtod(hz.c_str(), &end);
    if (hz.empty() || *end || !(h > 0))
      return false;
    const double a = std::strtod(amp.c_str(), &end);
    return !amp.empty() && !*end && a >= 0 && a <= 1;
  }
  return false;
}

std::string device_display_name(const std::string& description, const std::string& interface_name) {
  if (!description.empty() && !interface_name.empty())
    return description + " (" + interface_name + ")";
  if (!description.empty())
    return description;
  if (!interface_name.empty())
    return interface_name;
  return "Audio device";
}

std::string scenario_default_device(const Scenario& scenario) {
  if (!scenario.default_device.empty())
    return scenario.default_device;
  for (const auto& d : scenario.devices)
    if ((d.state & 0xF) == 1)
      return d.id;
  return {};
}

nlohmann::json audio_doc(const Scenario& scenario) {
  nlohmann::json devices = nlohmann::json::object();
  for (const auto& d : scenario.devices)
    devices[d.id] = {{"name", device_display_name(d.description, d.interface_name)},
                     {"channels", d.channels},
                     {"sample_rate", d.sample_rate},
                     {"format", d.sample_format},
                     {"rule", d.audio_rule},
                     {"signal", d.signal}};
  const std::string def = scenario_default_device(scenario);
  return {{"default", def.empty() ? nlohmann::json(nullptr) : nlohmann::json(def)},
          {"devices", devices}};
}

} // namespace sim
