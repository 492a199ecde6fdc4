#pragma once
// The engine switches of the command line: which elevated run a process
// does, and the exit codes it reports back through the elevation.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace aurvik {

inline constexpr int32_t SETUP_EXIT_OK = 0;
inline constexpr int32_t SETUP_EXIT_FAILED = 1;
inline constexpr int32_t SETUP_EXIT_NO_DEVICE = 2;
inline constexpr int32_t SETUP_EXIT_ROLLED_BACK = 3;
inline constexpr int32_t SETUP_EXIT_BLOCKED = 4;

enum class EngineRun { None, Neutral, Repair, Removal, RestoreOriginal, Setup, Attach };

// The run the arguments ask for (the program's path included in the search),
// by precedence: "--neutral", "--repair-sound", "--remove-engine" or
// "--restore-original", "--setup-engine" or "--attach-engine". Switches are
// whole arguments, matched exactly.
EngineRun choose_engine_run(const std::vector<std::string>& args);

// "start " + the arguments after the program's path as a bracketed list of
// quoted texts + " v" + the package version, its control characters escaped
// as in every setup.log line (escape_log_text).
std::string setup_start_line(const std::vector<std::string>& args);

// The runs a build has; an empty slot is a run this build cannot do.
struct EngineRuns {
  std::function<int32_t()> neutral;
  std::function<int32_t()> repair;
  // The removal run with the whole command line (for its start line); true
  // for "--restore-original".
  std::function<int32_t(const std::vector<std::string>& args, bool restore_original)> removal;
  // The set-up run; true for "--setup-engine" (task and installer).
  std::function<int32_t(const std::vector<std::string>& args, bool install)> setup;
};
EngineRuns engine_runs();

// (handled, exit code): not handled when no engine switch is given, and the
// desktop application starts. A run this build lacks exits 1.
std::pair<bool, int32_t> engine_setup_main(const std::vector<std::string>& args,
                                           const EngineRuns& runs = engine_runs());

} // namespace aurvik
