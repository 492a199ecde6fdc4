#include "platform/init.hpp"

#include <windows.h>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace platform {
namespace {

// The standard streams carry the bytes as written: a line of the diagnostic
// child's protocol ends in a line feed alone, as on every other platform,
// not in the carriage return and line feed of the C runtime's text mode.
const bool g_binary_streams = [] {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  return true;
}();

} // namespace

// Windows raises no signal for a closed pipe: a write just fails.
void ignore_broken_pipe_signals() {}

[[noreturn]] void quick_exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), UINT(code));
  ::ExitProcess(UINT(code)); // not reached
}

} // namespace platform
