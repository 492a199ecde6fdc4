#pragma once
// How the set-up and removal runs begin: the set-up mutex waited for, the
// start line written to setup.log, and the refusal of folders the run would
// write through a link, then the temporaries that ended writers left there.
#include <optional>
#include <string>
#include <vector>

#include "common/files.hpp"

namespace aurvik {

struct RunOpening {
  // The set-up mutex, held until the opening goes (at the end of the run);
  // none when another process kept it for the whole wait.
  std::optional<common::MachineLock> lock;
  // The run folders were refused (the reason is in setup.log): the run ends failed.
  bool refused = false;
};

// `backups`: the backup folder is among the folders the run writes.
RunOpening open_setup_run(const std::vector<std::string>& args, bool backups);

} // namespace aurvik
