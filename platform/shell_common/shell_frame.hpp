#pragma once
// The frame both shells stand on: what every shell's state holds, the one
// running shell, building and running it, the exit requests, and what the
// application is told of its places. What each shell supplies to it is
// listed in shell_contract.hpp.
#include <functional>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "shell_contract.hpp"

namespace platform::shell::detail {

// The members of Shell::State that mean the same in every shell. Touched only
// on the thread of the shell's event loop.
struct FrameState {
  Builder builder;
  Context context;
  std::vector<std::string> args;
  std::string origin; // the page's own origin, e.g. "aurvik://localhost"
  bool ready_sent = false;
  bool minimized = false;
  bool exiting = false;
  int exit_code = 0;
};

// The one running shell (null before build and after the loop ended).
Shell::State* current();
void set_current(Shell::State* state);
// The running shell whose window is window `label`; null when there is none
// (no shell, or its window not made or gone).
Shell::State* window_state(const std::string& label);
// What an operation on such a window fails with.
inline constexpr char WINDOW_GONE[] = "the window is gone";
// Runs the window-event handler; returns whether a close was prevented.
bool window_event(Shell::State& s, WindowEvent event);

// The application's version, data and resource folders, exit request, and
// the sink that hands its events to the page on the loop.
void fill_app(Shell::State& s);
// On the loop: the ExitRequested event, then the loop is told to end with
// `code`. Only the first request counts.
void exit_on_loop(int code);

} // namespace platform::shell::detail
