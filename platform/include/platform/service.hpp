#pragma once
// The service control manager.
#include "platform/error.hpp"
#include <cstdint>
#include <string>

namespace platform {

// Service states with Windows' numbers.
enum : uint32_t {
  SERVICE_STOPPED_STATE = 1,
  SERVICE_START_PENDING_STATE = 2,
  SERVICE_STOP_PENDING_STATE = 3,
  SERVICE_RUNNING_STATE = 4,
  SERVICE_CONTINUE_PENDING_STATE = 5,
  SERVICE_PAUSE_PENDING_STATE = 6,
  SERVICE_PAUSED_STATE = 7,
};

// QueryServiceStatus (SERVICE_QUERY_STATUS; any token): the current state.
OsResult<uint32_t> service_state(const std::string& name);
// StartServiceW (SERVICE_START; administrators and SYSTEM). Returns once the
// start is under way: the state is START_PENDING or RUNNING.
OsStatus service_start(const std::string& name);
// ControlService(SERVICE_CONTROL_STOP) (SERVICE_STOP; administrators and SYSTEM).
OsStatus service_stop(const std::string& name);
// Polls the state every 250 ms (on the platform clock) until it equals `state`
// or timeout_ms have passed; gives the last state seen. Fails only when the
// state cannot be queried.
OsResult<uint32_t> service_wait(const std::string& name, uint32_t state, uint64_t timeout_ms);

} // namespace platform
