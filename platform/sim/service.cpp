#include "platform/service.hpp"

#include "machine.hpp"
#include "platform/security.hpp"
#include "platform/time.hpp"
#include "proc_registry.hpp"
#include "service_records.hpp"

namespace platform {
namespace {

constexpr uint64_t SERVICE_POLL_MS = 250;

int64_t pending_ms(const std::string &behaviour) {
  if (behaviour == "slow-start" || behaviour == "slow-stop")
    return sim::SERVICE_SLOW_PENDING_MS;
  return sim::SERVICE_PENDING_MS;
}

// Every control request is recorded, so a test can tell whether the program
// asked at all and with which token.
void log_control(const char *what, const std::string &name, uint32_t code) {
  sim::append_log("services.log", std::string(what) + " " + name + " " +
                                      token_name(current_token()) + " -> " + std::to_string(code));
}

// A start or stop: the service manager's checks in its order (does the service
// exist, may this token control it), then the state change itself.
OsStatus control(const char *what, const std::string &name, const char *fault,
                 uint32_t (*change)(sim::json &record, int64_t now)) {
  sim::register_self_process();
  uint32_t code = sim::forced_fault(fault);
  if (code == 0) {
    sim::load_services();
    const int64_t now = unix_millis();
    sim::update_doc("services.json", [&](sim::json &doc) {
      const std::string key = sim::find_service(doc, name);
      if (key.empty()) {
        code = ERROR_SERVICE_DOES_NOT_EXIST;
        return false;
      }
      if (current_token() == TokenKind::User) {
        code = ERROR_ACCESS_DENIED;
        return false;
      }
      code = change(doc[key], now);
      return true; // a settled pending state is kept even when the request fails
    });
  }
  log_control(what, name, code);
  if (code != 0)
    return os_fail(code);
  return {};
}

uint32_t start_change(sim::json &record, int64_t now) {
  if (sim::settle_service(record, now) != SERVICE_STOPPED)
    return ERROR_SERVICE_ALREADY_RUNNING;
  const std::string how = record.value("on_start", std::string("normal"));
  if (how == "disabled")
    return ERROR_SERVICE_DISABLED;
  if (how == "wont-start")
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  record["state"] = SERVICE_START_PENDING;
  record["pending_until_ms"] = now + pending_ms(how);
  record["restarts"] = record.value("restarts", uint64_t(0)) + 1;
  return 0;
}

uint32_t stop_change(sim::json &record, int64_t now) {
  const uint32_t state = sim::settle_service(record, now);
  if (state == SERVICE_STOPPED)
    return ERROR_SERVICE_NOT_ACTIVE;
  if (state != SERVICE_RUNNING)
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL; // still starting or already stopping
  const std::string how = record.value("on_stop", std::string("normal"));
  if (how == "refuse-stop")
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (how == "wont-stop")
    return 0; // accepted, and the service goes on running
  record["state"] = SERVICE_STOP_PENDING;
  record["pending_until_ms"] = now + pending_ms(how);
  return 0;
}

} // namespace

OsResult<uint32_t> service_state(const std::string &name) {
  if (const uint32_t fault = sim::forced_fault("service_query"))
    return os_fail(fault);
  sim::json doc = sim::load_services();
  const std::string key = sim::find_service(doc, name);
  if (key.empty())
    return os_fail(ERROR_SERVICE_DOES_NOT_EXIST);
  return sim::settle_service(doc[key], unix_millis());
}

OsStatus service_start(const std::string &name) {
  return control("start", name, "service_start", start_change);
}

OsStatus service_stop(const std::string &name) {
  return control("stop", name, "service_stop", stop_change);
}

OsResult<uint32_t> service_wait(const std::string &name, uint32_t state, uint64_t timeout_ms) {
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
