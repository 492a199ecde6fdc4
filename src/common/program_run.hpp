#pragma once
// One run of an outside program (curl, PowerShell, schtasks): its arguments,
// what goes to its standard input, how much of its standard output the program
// accepts and how long it may take, all told. Every failure after the start
// ends the program and waits for it, so nothing is left running behind a
// caller.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace common {

struct ProgramCall {
  std::string program;              // path of the executable
  std::vector<std::string> args;    // after the program's own name
  std::optional<std::string> input; // written to standard input, which is then closed
  bool read_output = false;         // otherwise standard output is discarded
  size_t output_cap = 0;            // most bytes of output taken; more is a failure
  uint64_t limit_ms = 0;            // bounds the whole run from its start; INFINITE_MS never ends
};

struct ProgramDone {
  uint32_t exit_code = 0;
  std::string output;
};

enum class ProgramFault {
  NotStarted,   // the program could not be started
  InputRefused, // it closed its standard input before taking the input; it was ended
  TooMuch,      // more output than the cap; it was ended
  NoExit,       // no end within the limit; it was ended
};
struct ProgramError {
  ProgramFault fault;
  std::string text; // the system's message for a failed start, else a short description
};

platform::Result<ProgramDone, ProgramError> run_program(const ProgramCall& call);

} // namespace common
