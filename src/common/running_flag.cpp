#include "common/running_flag.hpp"

#include <cstdio>

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/init.hpp"

namespace aurvik {

std::optional<std::string> running_flag_path(const platform::AppHandle& app) {
  if (app->data_dir.empty())
    return std::nullopt;
  return app->data_dir + "\\running.flag";
}

void clear_running_flag(const platform::AppHandle& app) {
  auto path = running_flag_path(app);
  if (!path)
    return;
  // Deleting a file never takes a folder of that name with it.
  (void)platform::delete_file(platform::host_path(*path));
}

void request_app_exit(const platform::AppHandle& app, int code) {
  if (app->request_exit) {
    app->request_exit(code);
    return;
  }
  std::fputs("aurvik: the exit request could not be delivered\n", stderr);
  clear_running_flag(app);
  platform::quick_exit_process(code);
}

} // namespace aurvik
