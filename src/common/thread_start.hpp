#pragma once
// Making the program's own threads: default stack size, never joined. Where
// one cannot be made, the caller says what follows: most threads are part of
// what the program is, and the process then ends; a few features give up and
// say why.
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace common {

// Runs `body` on a new thread; the system's reason when none could be made
// (nothing has run then).
platform::Status<std::string> start_thread(std::function<void()> body);

// How a thread is made; tests put one in place that fails.
using ThreadStart = std::function<platform::Status<std::string>(std::function<void()> body)>;

// A thread the program cannot do without: one that cannot be made is an
// internal fault, and the process ends at once with the reason on standard
// error. Returns only once the thread exists.
void start_thread_or_end(std::function<void()> body, const ThreadStart& start = start_thread);

} // namespace common
