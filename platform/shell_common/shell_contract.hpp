#pragma once
// What each shell (platform/gtk, platform/win32/shell) supplies to the frame
// of platform/shell_common, a line each. The frame's files are compiled into
// each shell's own objects, so they find the first item on the shell's
// include path and the others at link time.
#include <functional>
#include <string>

#include "platform/shell.hpp"

namespace platform::shell::detail {

// shell_state.hpp, in the shell's folder: its Shell::State, on FrameState.

// The shell's own steps of build(), once the frame has filled in the state.
ShellStatus build_shell(Shell::State& s);
// The shell's event loop, from run() until it ends; returns the exit code.
int run_loop(Shell::State& s);
// Runs `fn` on the loop soon; false when the loop has ended.
bool post_to_loop(std::function<void()> fn);
// Whether the caller runs on the loop's thread.
bool on_loop_thread();
// Ends the event loop with `code`.
void quit_loop(int code);
// Hands an event to the page of the running shell, on the loop.
void deliver_event(Shell::State& s, const std::string& event, const std::string& payload_json);

} // namespace platform::shell::detail
