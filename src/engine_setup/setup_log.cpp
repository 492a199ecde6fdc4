#include "engine_setup/setup_log.hpp"

#include "engine_setup/machine_data.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/time.hpp"

namespace aurvik {

void setup_log(const std::string& message) {
  const std::string folder = machine_data_dir();
  (void)platform::create_folders(platform::host_path(folder));
  const auto path = platform::host_path(join_windows_path(folder, SETUP_LOG_NAME));
  if (auto size = platform::file_size(path); size && *size > SETUP_LOG_MAX_BYTES)
    (void)platform::delete_file(path);
  const int64_t now = platform::unix_seconds();
  // Opened and closed for every line, so that a run that dies mid-way loses
  // nothing already written and two runs' lines interleave whole.
  (void)platform::append_to_file(path, std::to_string(now < 0 ? 0 : now) + " " + message + "\n");
}

std::pair<bool, platform::NamedMutex> setup_mutex() {
  auto mutex = platform::create_named_mutex(SETUP_MUTEX_NAME);
  if (!mutex)
    return {false, platform::NamedMutex()};
  const platform::WaitResult r = mutex->wait(SETUP_MUTEX_WAIT_MS);
  const bool held = r == platform::WaitResult::Acquired || r == platform::WaitResult::Abandoned;
  return {held, std::move(*mutex)};
}

} // namespace aurvik
