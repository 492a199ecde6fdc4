#pragma once
// The interface's elevated engine commands: sound_install, sound_remove and
// sound_open_devices. Each blocks for the whole elevated run, so the
// dispatcher runs them on the blocking pool.
#include <nlohmann/json.hpp>
#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace aurvik {

using SetupCommandResult = platform::Result<nlohmann::json, std::string>;

// The elevated set-up; null, or its error text unchanged. While statistics
// are on, its outcome is queued as a "setup" report event.
SetupCommandResult sound_install(const platform::AppHandle& app);
// The elevated removal; null, or its error text.
SetupCommandResult sound_remove();
// The engine's device picker, elevated; null, or its error text.
SetupCommandResult sound_open_devices();

} // namespace aurvik
