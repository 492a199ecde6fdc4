#include "service_records.hpp"
#include "platform/text.hpp"

#include <cstdio>
#include <filesystem>

#include "machine.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"

namespace sim {
namespace {

bool well_formed(const json& doc) {
  if (!doc.is_object())
    return false;
  for (const auto& [name, record] : doc.items())
    if (!record.is_object() || !record.contains("state") || !record["state"].is_number_unsigned())
      return false;
  return true;
}

} // namespace

bool valid_start_behaviour(const std::string& b) {
  return b == "normal" || b == "slow-start" || b == "wont-start" || b == "disabled";
}
bool valid_stop_behaviour(const std::string& b) {
  return b == "normal" || b == "slow-stop" || b == "wont-stop" || b == "refuse-stop";
}

json service_record(uint32_t state, const std::string& on_start, const std::string& on_stop) {
  return json{{"state", state},
              {"pending_until_ms", 0},
              {"on_start", on_start},
              {"on_stop", on_stop},
              {"restarts", 0}};
}

json default_services_doc() {
  json audio = service_record(platform::SERVICE_RUNNING_STATE);
  audio["depends_on"] = {"AudioEndpointBuilder"};
  return json{{"AudioEndpointBuilder", service_record(platform::SERVICE_RUNNING_STATE)},
              {"AudioSrv", audio}};
}

uint32_t settle_service(json& record, int64_t now_ms) {
  uint32_t state = record.value("state", uint32_t(platform::SERVICE_STOPPED_STATE));
  const int64_t until = record.value("pending_until_ms", int64_t(0));
  if ((state == platform::SERVICE_START_PENDING_STATE ||
       state == platform::SERVICE_STOP_PENDING_STATE) &&
      now_ms >= until) {
    state = state == platform::SERVICE_START_PENDING_STATE ? platform::SERVICE_RUNNING_STATE
                                                           : platform::SERVICE_STOPPED_STATE;
    record["state"] = state;
    record["pending_until_ms"] = 0;
  }
  return state;
}

std::string find_service(const json& doc, const std::string& name) {
  if (!doc.is_object())
    return {};
  if (doc.contains(name))
    return name;
  const std::string wanted = platform::ascii_lower(name);
  for (const auto& [key, record] : doc.items())
    if (platform::ascii_lower(key) == wanted)
      return key;
  return {};
}

json load_services() {
  const auto path = machine_root() / "services.json";
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  auto doc = read_doc("services.json");
  if (doc && well_formed(*doc))
    return *doc;
  if (doc)
    report_corrupt("services.json", "not a map of services with their states");
  else if (!existed)
    std::fprintf(stderr,
                 "simulated machine: %s is missing; it is recreated with the default services\n",
                 path.c_str());
  json result;
  update_doc("services.json", [&](json& d) {
    if (!d.is_null() && well_formed(d)) { // another process was quicker
      result = d;
      return false;
    }
    d = default_services_doc();
    result = d;
    return true;
  });
  return result;
}

const char* service_state_name(uint32_t state) {
  switch (state) {
  case platform::SERVICE_STOPPED_STATE:
    return "stopped";
  case platform::SERVICE_START_PENDING_STATE:
    return "start pending";
  case platform::SERVICE_STOP_PENDING_STATE:
    return "stop pending";
  case platform::SERVICE_RUNNING_STATE:
    return "running";
  case platform::SERVICE_CONTINUE_PENDING_STATE:
    return "continue pending";
  case platform::SERVICE_PAUSE_PENDING_STATE:
    return "pause pending";
  case platform::SERVICE_PAUSED_STATE:
    return "paused";
  default:
    return "unknown";
  }
}

bool set_service_condition(const std::string& name, const std::string& condition) {
  const bool is_state = condition == "running" || condition == "stopped";
  if (!is_state && !valid_start_behaviour(condition) && !valid_stop_behaviour(condition))
    return false;
  load_services(); // a damaged file is recreated before it is changed
  return update_doc("services.json", [&](json& doc) {
    if (!doc.is_object())
      doc = default_services_doc();
    std::string key = find_service(doc, name);
    if (key.empty()) {
      key = name;
      doc[key] = service_record(platform::SERVICE_STOPPED_STATE);
    }
    json& record = doc[key];
    if (condition == "running" || condition == "stopped") {
      record["state"] = condition == "running" ? platform::SERVICE_RUNNING_STATE
                                               : platform::SERVICE_STOPPED_STATE;
      record["pending_until_ms"] = 0;
    } else if (condition == "normal") {
      record["on_start"] = "normal";
      record["on_stop"] = "normal";
    } else if (valid_start_behaviour(condition)) {
      record["on_start"] = condition;
      // A service that will not start is found stopped, as after a failed boot.
      if (condition == "wont-start" || condition == "disabled") {
        record["state"] = platform::SERVICE_STOPPED_STATE;
        record["pending_until_ms"] = 0;
      }
    } else {
      record["on_stop"] = condition;
    }
    return true;
  });
}

} // namespace sim
