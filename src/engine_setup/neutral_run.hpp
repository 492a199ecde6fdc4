#pragma once
// The neutral run ("--neutral"): takes the program's hold off the engine's
// configuration. The repair task goes, the user's own config.txt comes back
// (or the equalizer is made flat) and aurvik.txt is deleted; the devices stay
// as they are.
#include <functional>

#include "engine_setup/repair_task.hpp"

namespace aurvik {

inline constexpr const char* FLAT_CONFIG_TEXT = "# Aurvik was removed. The equalizer is flat.\n";

// The exit code: 0 done (also when there is no engine to act on), 1 when
// config.txt could not be put back, or only as the flat text because the
// user's saved copy was refused.
int neutral_run();

// For tests of this process: a step that the run takes after config.txt is
// put back and before aurvik.txt is deleted (none: no step).
void set_neutral_run_between_steps(std::function<void()> step);

} // namespace aurvik
