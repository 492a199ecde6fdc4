// One run of an outside program, as every caller of the program gets it: the
// exit code and the output within the cap, or which bound it went past.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/program_run.hpp"
#include "machine_fixture.hpp"
#include "platform/process.hpp"

namespace {

using common::ProgramFault;

// Generous for a child that ends at once; a short one for a child that never
// ends, which no load can make it do.
constexpr uint64_t BOUND_MS = 20000;
constexpr uint64_t SHORT_MS = 200;

class ProgramRun : public testsupport::MachineTest {};

TEST_F(ProgramRun, ExitCodeAndOutputOrTheBoundItWentPast) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool read_output;
    size_t cap;
    uint64_t limit_ms;
    std::optional<uint32_t> exit_code; // none: the run failed with `fault`
    std::string output;
    ProgramFault fault = ProgramFault::NotStarted;
  };
  const Case cases[] = {
      {"lines read", {"lines", "a", "b"}, true, 100, BOUND_MS, 0u, "a\nb\n"},
      {"output at the cap", {"bytes", "10"}, true, 10, BOUND_MS, 0u, "xxxxxxxxxx"},
      {"output one byte past the cap",
       {"bytes", "11"},
       true,
       10,
       BOUND_MS,
       {},
       "",
       ProgramFault::TooMuch},
      {"exit code, output not read", {"exit", "3"}, false, 0, BOUND_MS, 3u, ""},
      {"no output before the limit",
       {"sleep", "600000"},
       true,
       100,
       SHORT_MS,
       {},
       "",
       ProgramFault::NoExit},
      // The limit is one for the whole run: time spent before the output
      // ended is not given again to the wait for the exit.
      {"output, then no end within the one limit",
       {"quiet-then-linger", "1400"},
       true,
       100,
       2000,
       {},
       "",
       ProgramFault::NoExit},
      {"no end before the limit",
       {"sleep", "600000"},
       false,
       0,
       SHORT_MS,
       {},
       "",
       ProgramFault::NoExit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto done =
        common::run_program({HELPER_CHILD, c.args, std::nullopt, c.read_output, c.cap, c.limit_ms});
    if (c.exit_code) {
      ASSERT_TRUE(done) << done.error().text;
      EXPECT_EQ(done->exit_code, *c.exit_code);
      EXPECT_EQ(done->output, c.output);
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().fault, c.fault);
    }
  }
}

TEST_F(ProgramRun, AProgramThatRefusesItsInputIsEndedAndWaitedFor) {
  // More than a pipe holds, so the write meets the closed end whenever the
  // child closes it.
  auto done = common::run_program(
      {HELPER_CHILD, {"close-stdin"}, std::string(size_t(1) << 20, 'x'), true, 100, BOUND_MS});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().fault, ProgramFault::InputRefused);
  // The child would live on for a minute; the machine's process list shows it
  // gone as soon as the run has returned.
  auto running = platform::process_snapshot();
  ASSERT_TRUE(running);
  for (const std::string& name : *running)
    EXPECT_NE(name, "helper_child.exe");
}

TEST_F(ProgramRun, AProgramThatIsNotThereGivesTheSystemsText) {
  auto done = common::run_program(
      {c("Windows/no-such-tool.exe").string(), {}, std::nullopt, true, 100, BOUND_MS});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().fault, ProgramFault::NotStarted);
  EXPECT_EQ(done.error().text, "The system cannot find the file specified. (os error 2)");
}

} // namespace
