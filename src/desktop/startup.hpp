#pragma once
// The desktop application's start-up and end: plugins, application state,
// handlers, the compiled-in context built on a big-stack thread, the shell and
// its event loop; the setup step on the first Ready; running.flag at exit.
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace aurvik {

inline constexpr size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

// Runs the desktop application; returns the event loop's exit code. `args`
// are the process's arguments, the program's path first.
int desktop_main(const std::vector<std::string>& args);

// True when any argument, the program's path included, is exactly "--hidden".
bool has_hidden_arg(const std::vector<std::string>& args);

platform::Status<std::string> setup_closure(const platform::AppHandle& app,
                                            const std::vector<std::string>& args);
void on_run_event(const platform::AppHandle& app, platform::shell::RunEvent event);

} // namespace aurvik
