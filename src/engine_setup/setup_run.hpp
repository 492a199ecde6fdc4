#pragma once
// The set-up run of the engine set-up mode, under the set-up mutex and
// logged to setup.log from its start line on.
#include <cstdint>
#include <string>
#include <vector>

namespace aurvik {

// "--setup-engine" (install: the repair task and the engine's installer
// first) or "--attach-engine": installs when asked, detaches the engine from
// unsafe devices, cleans shared ones, attaches it to every regular device
// that lacks it, and rolls every change back, newest first, when the sound
// played before and does not after. Exit codes 0..4 of setup_mode.hpp.
int32_t setup_run(const std::vector<std::string>& args, bool install);

} // namespace aurvik
