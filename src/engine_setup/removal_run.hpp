#pragma once
// The removal run of the engine set-up mode, under the set-up mutex and
// logged to setup.log from its start line on.
#include <cstdint>
#include <string>
#include <vector>

namespace aurvik {

// "--remove-engine", or "--restore-original" (restore_original: every
// device's first backup put back afterwards): 0 when every detach worked and
// the audio service runs again, else 1.
int32_t removal_run(const std::vector<std::string>& args, bool restore_original);

} // namespace aurvik
