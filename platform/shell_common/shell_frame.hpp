#pragma once
// The frame both shells stand on: what every shell's state holds, the one
// running shell, building and running it, the exit requests, and what the
// application is told of its places. Each shell derives its Shell::State from
// FrameState (in its own shell_state.hpp) and fills in the functions at the
// end: its own steps of building and its event loop.
#include <functional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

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

// --- each shell's own, for the frame ---------------------------------------
// The shell's own steps of build(), after the frame has filled in the state
// and the application; a failure fails the build.
ShellStatus build_shell(Shell::State& s);
// The shell's event loop, from run() until it ends; returns the exit code.
int run_loop(Shell::State& s);
// Runs `fn` on the loop soon; false when the loop has ended.
bool post_to_loop(std::function<void()> fn);
bool on_loop_thread();
// Ends the event loop with `code`.
void quit_loop(int code);
void deliver_event(Shell::State& s, const std::string& event, const std::string& payload_json);

} // namespace platform::shell::detail
