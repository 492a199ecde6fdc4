#pragma once
// Where the start-up check finds running.flag: the per-user data folder
// joined with "running.flag"; none when there is no folder.
#include <filesystem>
#include <optional>

#include "platform/app.hpp"

namespace aurvik {

std::optional<std::filesystem::path> diag_running_flag_path(const platform::AppHandle& app);

} // namespace aurvik
