#include "platform/init.hpp"

#include <cstdio>
#include <windows.h>

namespace platform {

// Windows raises no signal for a closed pipe: a write just fails.
void ignore_broken_pipe_signals() {}

[[noreturn]] void quick_exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), UINT(code));
  ::ExitProcess(UINT(code)); // not reached
}

} // namespace platform
