#include "engine_setup/audio_service.hpp"

#include "common/system_paths.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"

namespace aurvik {
namespace {

constexpr size_t FALLBACK_OUTPUT_CAP = 1024 * 1024;

bool runs(const char* name) {
  const auto [queried, state] = service_state(name);
  return queried && state == platform::SERVICE_RUNNING_STATE;
}

bool stopped(const char* name) {
  const auto [queried, state] = service_state(name);
  return queried && state == platform::SERVICE_STOPPED_STATE;
}

// Polls every 250 ms while fewer than 15 whole seconds have passed on the
// monotonic clock; true as soon as the test holds, false at the limit.
template <class Test> bool wait_for(Test test) {
  const uint64_t start = platform::monotonic_ms();
  for (;;) {
    if ((platform::monotonic_ms() - start) / 1000 >= AUDIO_WAIT_SECONDS)
      return false;
    if (test())
      return true;
    platform::sleep_ms(AUDIO_POLL_MS);
  }
}

// Restart-Service stops a service that ignores the stop control, which the
// service manager's stop cannot. Its outcome is judged by the final check.
void restart_through_powershell() {
  auto call = powershell_call("Restart-Service -Name AudioSrv -Force");
  call.read_output = true;
  call.output_cap = FALLBACK_OUTPUT_CAP;
  (void)common::run_program(call);
}

} // namespace

bool ensure_audio_running() {
  for (const char* name : {AUDIO_ENDPOINT_SERVICE, AUDIO_SERVICE}) {
    if (runs(name))
      continue;
    for (int attempt = 0; attempt < 2; ++attempt) {
      (void)platform::service_start(name); // judged by the wait that follows
      if (wait_for([&] { return runs(name); }) || runs(name))
        break;
    }
  }
  if (runs(AUDIO_SERVICE)) {
    setup_log("audio: running");
    return true;
  }
  setup_log("audio: NOT running");
  return false;
}

bool restart_audio_service() {
  setup_log("audio: restart");
  if (platform::service_stop(AUDIO_SERVICE) && wait_for([] { return stopped(AUDIO_SERVICE); }))
    return ensure_audio_running();
  restart_through_powershell();
  return ensure_audio_running();
}

} // namespace aurvik
