#include "common/program_run.hpp"

#include "platform/process.hpp"

namespace common {
namespace {

platform::Unexpected<ProgramError> ended(platform::Process& process, uint64_t limit_ms,
                                         ProgramError why) {
  process.terminate();
  (void)process.wait(limit_ms);
  return platform::fail(std::move(why));
}

} // namespace

platform::Result<ProgramDone, ProgramError> run_program(const ProgramCall& call) {
  platform::ProcessOptions options;
  options.program = call.program;
  options.args = call.args;
  options.pipe_stdin = call.input.has_value();
  options.pipe_stdout = call.read_output;
  auto started = platform::start_process(options);
  if (!started)
    return platform::fail(ProgramError{ProgramFault::NotStarted, started.error().text()});
  platform::Process& process = started.value();
  if (call.input) {
    // A failed write means the program is gone or broken; the handles close
    // without waiting for it.
    if (!process.write_stdin(*call.input))
      return platform::fail(ProgramError{ProgramFault::InputRefused, "took no input"});
    process.close_stdin();
  }
  ProgramDone done;
  if (call.read_output) {
    const auto read = process.read_all(done.output, call.output_cap, call.limit_ms);
    if (read == platform::ReadStatus::TooLong)
      return ended(process, call.limit_ms, {ProgramFault::TooMuch, "output too large"});
    if (read != platform::ReadStatus::Eof)
      return ended(process, call.limit_ms, {ProgramFault::NoExit, "no output in time"});
  }
  const auto exit_code = process.wait(call.limit_ms);
  if (!exit_code)
    return ended(process, call.limit_ms, {ProgramFault::NoExit, "did not end in time"});
  done.exit_code = *exit_code;
  return done;
}

} // namespace common
