#pragma once
// running.flag: present while the desktop program runs, so a start that
// finds it knows the previous run did not end cleanly.
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace aurvik {

// The flag's path in the per-user data folder; none when the shell could not
// give that folder.
std::optional<std::string> running_flag_path(const platform::AppHandle& app);
// Deletes the flag; every error is ignored.
void clear_running_flag(const platform::AppHandle& app);
// Ends the program with the code through the event loop; when the shell
// cannot take the request, the flag is cleared and the process ends at once.
void request_app_exit(const platform::AppHandle& app, int code);

} // namespace aurvik
