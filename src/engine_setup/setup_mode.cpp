#include "engine_setup/setup_mode.hpp"

#include <algorithm>

#include "engine_setup/neutral_run.hpp"
#include "engine_setup/removal_run.hpp"
#include "engine_setup/repair_run.hpp"
#include "engine_setup/setup_log.hpp"
#include "engine_setup/setup_run.hpp"
#include "platform/version.hpp"

namespace aurvik {
namespace {

bool has_switch(const std::vector<std::string>& args, const char* sw) {
  return std::find(args.begin(), args.end(), sw) != args.end();
}

// An argument as the start line lists it: in double quotes, with a backslash
// before a quote or backslash inside it. Its control characters are escaped
// with the rest of the line, as in every setup.log line.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

} // namespace

EngineRun choose_engine_run(const std::vector<std::string>& args) {
  if (has_switch(args, "--neutral"))
    return EngineRun::Neutral;
  if (has_switch(args, "--repair-sound"))
    return EngineRun::Repair;
  // "--restore-original" is a removal run too, whether or not
  // "--remove-engine" stands beside it.
  if (has_switch(args, "--restore-original"))
    return EngineRun::RestoreOriginal;
  if (has_switch(args, "--remove-engine"))
    return EngineRun::Removal;
  if (has_switch(args, "--setup-engine"))
    return EngineRun::Setup;
  if (has_switch(args, "--attach-engine"))
    return EngineRun::Attach;
  return EngineRun::None;
}

std::string setup_start_line(const std::vector<std::string>& args) {
  std::string list = "[";
  for (size_t i = 1; i < args.size(); ++i) {
    if (i > 1)
      list += ", ";
    list += quoted(args[i]);
  }
  return escape_log_text("start " + list + "] v" + platform::VERSION);
}

std::pair<bool, int32_t> engine_setup_main(const std::vector<std::string>& args,
                                           const EngineRuns& runs) {
  auto run = [](const auto& fn, const auto&... a) -> std::pair<bool, int32_t> {
    if (!fn)
      return {true, SETUP_EXIT_FAILED};
    return {true, fn(a...)};
  };
  switch (choose_engine_run(args)) {
  case EngineRun::None:
    return {false, 0};
  case EngineRun::Neutral:
    return run(runs.neutral);
  case EngineRun::Repair:
    return run(runs.repair);
  case EngineRun::Removal:
    return run(runs.removal, args, false);
  case EngineRun::RestoreOriginal:
    return run(runs.removal, args, true);
  case EngineRun::Setup:
    return run(runs.setup, args, true);
  case EngineRun::Attach:
    return run(runs.setup, args, false);
  }
  return {false, 0};
}

} // namespace aurvik

namespace aurvik {

// The four elevated runs, by their switches.
EngineRuns engine_runs() {
  EngineRuns runs;
  runs.neutral = [] { return int32_t(neutral_run()); };
  runs.repair = repair_run;
  runs.removal = removal_run;
  runs.setup = setup_run;
  return runs;
}

} // namespace aurvik
