// The user's session ends (log off, shut down): the program lets it end and
// runs its exit steps before the system may end the process.
#include <windows.h>

#include "shell_state.hpp"

namespace platform::shell::w32 {

bool session_end_message(Shell::State& s, HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  switch (msg) {
  case WM_QUERYENDSESSION:
    result = TRUE;
    return true;
  case WM_ENDSESSION:
    // The session ends: once this returns the process may be ended at any
    // moment, so the Exit event's steps run now, as on a clean exit.
    if (wp) {
      detail::exit_on_loop(0);
      run_exit_steps(s);
    }
    result = 0;
    return true;
  default:
    return false;
  }
}

} // namespace platform::shell::w32
