#include "platform/init.hpp"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace platform {

void ignore_broken_pipe_signals() { std::signal(SIGPIPE, SIG_IGN); }

[[noreturn]] void quick_exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

} // namespace platform
