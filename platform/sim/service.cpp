#include "platform/service.hpp"

#include <algorithm>
#include <vector>

#include "machine.hpp"
#include "platform/security.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"
#include "proc_registry.hpp"
#include "service_records.hpp"

namespace platform {
namespace {

constexpr uint64_t SERVICE_POLL_MS = 250;

int64_t pending_ms(const std::string& behaviour) {
  if (behaviour == "slow-start" || behaviour == "slow-stop")
    return sim::SERVICE_SLOW_PENDING_MS;
  return sim::SERVICE_PENDING_MS;
}

// Every control request is recorded, so a test can tell whether the program
// asked at all and with which token.
void log_control(const char* what, const std::string& name, uint32_t code) {
  sim::append_log("services.log", std::string(what) + " " + name + " " +
                                      token_name(current_token()) + " -> " + std::to_string(code));
}

// Windows' codes for the dependency rules, which error.hpp does not name.
constexpr uint32_t ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
constexpr uint32_t ERROR_SERVICE_DEPENDENCY_FAIL = 1068;
constexpr int MAX_DEPENDENCY_DEPTH = 8;

using Change = uint32_t (*)(sim::json& doc, const std::string& key, int64_t now);

// A start or stop: the service manager's checks in its order (does the service
// exist, may this token control it), then the state change itself.
OsStatus control(const char* what, const std::string& name, const char* fault, Change change) {
  sim::register_self_process();
  uint32_t code = sim::forced_fault(fault);
  if (code == 0) {
    sim::load_services();
    const int64_t now = unix_millis();
    sim::update_doc("services.json", [&](sim::json& doc) {
      const std::string key = sim::find_service(doc, name);
      if (key.empty()) {
        code = ERROR_SERVICE_DOES_NOT_EXIST_CODE;
        return false;
      }
      if (current_token() == TokenKind::User) {
        code = ERROR_ACCESS_DENIED_CODE;
        return false;
      }
      code = change(doc, key, now);
      return true; // a settled pending state is kept even when the request fails
    });
  }
  log_control(what, name, code);
  if (code != 0)
    return os_fail(code);
  return {};
}

std::vector<std::string> dependencies(const sim::json& record) {
  std::vector<std::string> out;
  auto it = record.find("depends_on");
  if (it != record.end() && it->is_array())
    for (const auto& d : *it)
      if (d.is_string())
        out.push_back(d.get<std::string>());
  return out;
}

// Starting a service starts the services it depends on first, as the service
// manager does; it is running only once they are.
uint32_t start_service(sim::json& doc, const std::string& key, int64_t now, int depth) {
  sim::json& record = doc[key];
  if (sim::settle_service(record, now) != SERVICE_STOPPED_STATE)
    return ERROR_SERVICE_ALREADY_RUNNING_CODE;
  const std::string how = record.value("on_start", std::string("normal"));
  if (how == "disabled")
    return ERROR_SERVICE_DISABLED_CODE;
  if (how == "wont-start")
    return ERROR_SERVICE_REQUEST_TIMEOUT_CODE;
  int64_t ready_at = now + pending_ms(how);
  for (const std::string& dependency : dependencies(record)) {
    const std::string dkey = sim::find_service(doc, dependency);
    if (dkey.empty() || depth >= MAX_DEPENDENCY_DEPTH)
      return ERROR_SERVICE_DEPENDENCY_FAIL;
    sim::json& d = doc[dkey];
    uint32_t state = sim::settle_service(d, now);
    if (state == SERVICE_STOPPED_STATE) {
      if (start_service(doc, dkey, now, depth + 1) != 0)
        return ERROR_SERVICE_DEPENDENCY_FAIL;
      state = SERVICE_START_PENDING_STATE;
    }
    if (state == SERVICE_STOP_PENDING_STATE)
      return ERROR_SERVICE_DEPENDENCY_FAIL;
    if (state == SERVICE_START_PENDING_STATE)
      ready_at = std::max(ready_at, d.value("pending_until_ms", int64_t(0)));
  }
  record["state"] = SERVICE_START_PENDING_STATE;
  record["pending_until_ms"] = ready_at;
  record["restarts"] = record.value("restarts", uint64_t(0)) + 1;
  return 0;
}

uint32_t start_change(sim::json& doc, const std::string& key, int64_t now) {
  return start_service(doc, key, now, 0);
}

uint32_t stop_change(sim::json& doc, const std::string& key, int64_t now) {
  sim::json& record = doc[key];
  const uint32_t state = sim::settle_service(record, now);
  if (state == SERVICE_STOPPED_STATE)
    return ERROR_SERVICE_NOT_ACTIVE_CODE;
  if (state != SERVICE_RUNNING_STATE)
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE; // still starting or already stopping
  // A service that others need while they run is not stopped by itself.
  for (auto& [other, other_record] : doc.items()) {
    if (other == key || sim::settle_service(other_record, now) == SERVICE_STOPPED_STATE)
      continue;
    for (const std::string& dependency : dependencies(other_record))
      if (ascii_iequal(dependency, key))
        return ERROR_DEPENDENT_SERVICES_RUNNING;
  }
  const std::string how = record.value("on_stop", std::string("normal"));
  if (how == "refuse-stop")
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE;
  if (how == "wont-stop")
    return 0; // accepted, and the service goes on running
  record["state"] = SERVICE_STOP_PENDING_STATE;
  record["pending_until_ms"] = now + pending_ms(how);
  return 0;
}

} // namespace

OsResult<uint32_t> service_state(const std::string& name) {
  if (const uint32_t fault = sim::forced_fault("service_query"))
    return os_fail(fault);
  sim::json doc = sim::load_services();
  const std::string key = sim::find_service(doc, name);
  if (key.empty())
    return os_fail(ERROR_SERVICE_DOES_NOT_EXIST_CODE);
  return sim::settle_service(doc[key], unix_millis());
}

OsStatus service_start(const std::string& name) {
  return control("start", name, "service_start", start_change);
}

OsStatus service_stop(const std::string& name) {
  return control("stop", name, "service_stop", stop_change);
}

OsResult<uint32_t> service_wait(const std::string& name, uint32_t state, uint64_t timeout_ms) {
  const uint64_t start = monotonic_ms();
  for (;;) {
    auto now_state = service_state(name);
    if (!now_state || *now_state == state)
      return now_state;
    const uint64_t elapsed = monotonic_ms() - start;
    if (elapsed >= timeout_ms)
      return now_state;
    sleep_ms(std::min(SERVICE_POLL_MS, timeout_ms - elapsed));
  }
}

} // namespace platform
