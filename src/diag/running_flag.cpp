#include "diag/running_flag.hpp"

#include "platform/env.hpp"

namespace aurvik {

std::optional<std::filesystem::path> diag_running_flag_path(const platform::AppHandle& app) {
  if (!app || app->data_dir.empty())
    return std::nullopt;
  return platform::host_path(app->data_dir) / "running.flag";
}

} // namespace aurvik
