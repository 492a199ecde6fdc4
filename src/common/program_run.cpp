#include "common/program_run.hpp"

#include <algorithm>

#include "platform/process.hpp"
#include "platform/time.hpp"

namespace common {
namespace {

// After TerminateProcess the end comes at once; this only bounds a system
// that does not deliver it.
constexpr uint64_t END_WAIT_MS = 5000;

platform::Unexpected<ProgramError> ended(platform::Process& process, uint64_t limit_ms,
                                         ProgramError why) {
  process.terminate();
  (void)process.wait(std::min(limit_ms, END_WAIT_MS));
  return platform::fail(std::move(why));
}

// One deadline for the whole run on the program's own clock: what the output
// took is not given again to the wait for the exit.
class Deadline {
public:
  explicit Deadline(uint64_t limit_ms) : limit_ms_(limit_ms), start_ms_(platform::monotonic_ms()) {}
  uint64_t left_ms() const {
    if (limit_ms_ >= platform::INFINITE_MS)
      return platform::INFINITE_MS;
    const uint64_t spent = platform::monotonic_ms() - start_ms_;
    return spent >= limit_ms_ ? 0 : limit_ms_ - spent;
  }

private:
  uint64_t limit_ms_;
  uint64_t start_ms_;
};

} // namespace

platform::Result<ProgramDone, ProgramError> run_program(const ProgramCall& call) {
  platform::ProcessOptions options;
  options.program = call.program;
  options.args = call.args;
  options.pipe_stdin = call.input.has_value();
  options.pipe_stdout = call.read_output;
  const Deadline deadline(call.limit_ms);
  auto started = platform::start_process(options);
  if (!started)
    return platform::fail(ProgramError{ProgramFault::NotStarted, started.error().text()});
  platform::Process& process = started.value();
  if (call.input) {
    // A program that closed its input may still run, stuck or busy: it is
    // ended like one that went past a bound, so nothing is left behind.
    if (!process.write_stdin(*call.input))
      return ended(process, call.limit_ms, {ProgramFault::InputRefused, "took no input"});
    process.close_stdin();
  }
  ProgramDone done;
  if (call.read_output) {
    const auto read = process.read_all(done.output, call.output_cap, deadline.left_ms());
    if (read == platform::ReadStatus::TooLong)
      return ended(process, call.limit_ms, {ProgramFault::TooMuch, "output too large"});
    if (read != platform::ReadStatus::Eof)
      return ended(process, call.limit_ms, {ProgramFault::NoExit, "no output in time"});
  }
  const auto exit_code = process.wait(deadline.left_ms());
  if (!exit_code)
    return ended(process, call.limit_ms, {ProgramFault::NoExit, "did not end in time"});
  done.exit_code = *exit_code;
  return done;
}

} // namespace common
