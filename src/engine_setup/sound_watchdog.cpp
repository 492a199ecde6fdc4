#include "engine_setup/sound_watchdog.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "common/ascii.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/output_probe.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/repair_files.hpp"
#include "engine_setup/scheduled_task.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"

namespace aurvik {
namespace {

constexpr size_t REPAIR_DONE_MAX_BYTES = 4096;

bool run_repair_task() { return run_schtasks({"/Run", "/TN", REPAIR_TASK_NAME}) == 0u; }

uint64_t monotonic_seconds() { return platform::monotonic_ms() / 1000; }

// Whether the request was refused for what stands at its name, rather than
// for a folder that is not there or a disk that is full.
bool planted_at(const std::filesystem::path& request, const platform::OsError& error) {
  return error.code == platform::ERROR_ACCESS_DENIED_CODE &&
         platform::path_kind(request) != platform::PathKind::Missing;
}

// Said once while the name stays planted, not at every request: the program
// keeps no log, so standard error gets it.
std::atomic<bool> g_refusal_said{false};
void say_refused_once(const std::filesystem::path& request, const platform::OsError& error) {
  if (g_refusal_said.exchange(true))
    return;
  const std::string line =
      "watchdog: " + data_file_line(REPAIR_REQUEST_FILE, request, error, "not written") +
      "; the repair task is started without it\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

} // namespace

bool request_repair(const std::string& action, const std::string& device) {
  const std::string folder = machine_data_dir();
  const auto request = platform::host_path(join_windows_path(folder, REPAIR_REQUEST_FILE));
  const auto done = platform::host_path(join_windows_path(folder, REPAIR_DONE_FILE));
  (void)platform::delete_file(done);
  const int64_t asked_at = platform::unix_seconds();
  // Others may add files to the shared folder: whatever they left at this
  // name that is not a plain file of its own (a link, a second name of one
  // of the user's files, a pipe) is refused, as the repair run would refuse
  // to read it, never written through or waited on.
  if (auto written = platform::write_plain_file(request, repair_request_text(action, device));
      !written) {
    if (!planted_at(request, written.error()))
      return false;
    // A planted name must not turn the repair off: the task, which finds no
    // request it may read, restarts the audio service and removes the name.
    say_refused_once(request, written.error());
  } else {
    g_refusal_said.store(false);
  }
  if (!run_repair_task()) {
    (void)platform::delete_file(request);
    return false;
  }
  const uint64_t started = monotonic_seconds();
  while (monotonic_seconds() - started < REPAIR_ANSWER_WAIT_S) {
    platform::sleep_ms(REPAIR_POLL_MS);
    auto text = platform::read_whole_file(done, REPAIR_DONE_MAX_BYTES);
    if (!text || platform::sanitize_utf8(*text) != *text)
      continue;
    // Only the answer to this request counts: a late answer to an earlier
    // one, or a file still being written, is waited past.
    if (auto answer = repair_answer(*text, action, asked_at))
      return *answer;
  }
  return false;
}

bool SoundWatchdog::check() {
  const std::vector<std::string> names = engine_device_names();
  if (names.empty()) {
    stalled_ = 0;
    return false;
  }
  const OutputProbe probe = probe_default_output();
  const bool carries_engine = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return common::ascii_iequals(n, probe.device);
  });
  if (!carries_engine || probe.status != ProbeStatus::Silent) {
    stalled_ = 0;
    return false;
  }
  ++stalled_;
  if (stalled_ < WATCHDOG_STALLED_IN_A_ROW)
    return false;
  // Within the spacing the count goes on growing, so the repair follows at
  // the first stalled probe once the spacing has passed.
  if (last_repair_s_ && monotonic_seconds() - *last_repair_s_ < WATCHDOG_REPAIR_SPACING_S)
    return false;
  repair(probe.device);
  stalled_ = 0;
  return true;
}

void SoundWatchdog::repair(const std::string& device) {
  last_repair_s_ = monotonic_seconds();
  std::string how;
  if (request_repair("restart", device) && probe_with_retries())
    how = "restart";
  else if (request_repair("detach", device))
    how = probe_with_retries() ? "detach" : "failed";
  else
    how = "failed";
  if (app_)
    (void)app_->emit_json_text(REPAIRED_EVENT, repair_outcome_json(how, device));
}

void sound_watchdog(platform::AppHandle app) {
  SoundWatchdog watchdog(std::move(app));
  platform::sleep_ms(WATCHDOG_FIRST_WAIT_MS);
  for (;;) {
    platform::sleep_ms(WATCHDOG_CYCLE_MS);
    (void)watchdog.check();
  }
}

} // namespace aurvik
