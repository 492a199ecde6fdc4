#pragma once
// Process-wide set-up that every mode does before anything else.
namespace platform {

// A child or peer that closes its pipe must never end the program: writes to
// a closed pipe fail with an error instead of a signal.
void ignore_broken_pipe_signals();

// Ends the process at once with the code, running no static destructors and
// no exit handlers: background threads may still use process-wide objects.
[[noreturn]] void quick_exit_process(int code);

} // namespace platform
