#include "diag/startup_check.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>

#include "common/running_flag.hpp"
#include "diag/diag_clock.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_store.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "report/report_queue.hpp"

namespace fs = std::filesystem;

namespace aurvik {

void keep_recent_crashes(std::vector<uint64_t>& crashes, uint64_t now) {
  std::erase_if(crashes, [now](uint64_t t) { return t <= now && now - t >= CRASH_WINDOW_SECS; });
}

void startup_crash_check(const platform::AppHandle& app) {
  if (!app)
    return;
  const auto flag_text = running_flag_path(app);
  if (!flag_text)
    return;
  const fs::path flag = platform::host_path(*flag_text);
  // A folder of that name is not the flag; an error while asking counts as no flag.
  const bool unclean = bool(platform::file_size(flag));
  const uint64_t now = diag_unix_now();

  with_diag_store(app, [&](Stored& stored) {
    keep_recent_crashes(stored.crashes, now);
    if (unclean)
      stored.crashes.push_back(now);
  });

  if (auto* state = app->try_state<DiagState>())
    state->unclean_exit.set(unclean);

  // The start and an unclean exit are counted whatever the statistics switch says.
  update_report_queue(app, [&](Queue& queue) {
    roll_report_day(queue, diag_today());
    if (queue.runs < std::numeric_limits<uint32_t>::max())
      ++queue.runs;
    if (unclean)
      push_report_event(queue, nlohmann::json{{"k", "crash"}});
  });

  (void)platform::create_folders(flag.parent_path());
  (void)platform::write_whole_file(flag, std::to_string(now));
}

} // namespace aurvik
