#include "engine_setup/run_opening.hpp"

#include "engine_setup/device_backup.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/setup_log.hpp"
#include "engine_setup/setup_mode.hpp"
#include "engine_setup/setup_mutex.hpp"

namespace aurvik {

RunOpening open_setup_run(const std::vector<std::string>& args, bool backups) {
  RunOpening opening{setup_mutex()};
  setup_log(setup_start_line(args));
  if (auto why = refuse_run_folders(backups)) {
    setup_log(*why);
    opening.refused = true;
    return opening;
  }
  // Past the folder checks: what writers of ours left behind when they were
  // ended midway goes now.
  clear_machine_data_temporaries();
  return opening;
}

} // namespace aurvik
