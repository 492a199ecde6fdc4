#pragma once
// What every check receives: built once per run, read-only for the checks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aurvik {

struct CheckContext {
  std::vector<std::string> processes;      // lower-case executable names (running_process_names)
  std::vector<std::string> good;           // device ids of the last good state
  std::optional<std::string> data_dir;     // the per-user data folder
  std::optional<std::string> resource_dir; // holds the engine's installer
  std::optional<std::string> exe_path;     // the running executable
  std::optional<std::string> good_engine;  // engine version of the last good state
  uint64_t crashes = 0;                    // unclean exits in the last 86,400 s
  bool unclean = false;                    // the previous run ended uncleanly
};

} // namespace aurvik
