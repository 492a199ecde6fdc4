// The set-up mutex across processes: held and released with its lock, waited
// for its full time while another process keeps it, taken at once when its
// holder was killed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "engine_setup/setup_mutex.hpp"
#include "machine_fixture.hpp"
#include "platform/process.hpp"
#include "platform/time.hpp"

namespace fs = std::filesystem;

namespace {

// Waits on other processes, in machine milliseconds: generous at any time
// scale, and ended early by the process's own answer.
constexpr uint64_t BOUND_MS = 10000000;

// A second process that takes the set-up mutex and keeps it until its
// standard input ends (or it is killed).
struct Holder {
  platform::Process process;
};
Holder hold_setup_mutex() {
  platform::ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"hold-mutex", aurvik::SETUP_MUTEX_NAME};
  o.pipe_stdin = true;
  o.pipe_stdout = true;
  auto p = platform::start_process(o);
  EXPECT_TRUE(p);
  std::string word;
  EXPECT_EQ(p->read_line(word, BOUND_MS), platform::ReadStatus::Line);
  EXPECT_EQ(word, "acquired");
  return Holder{std::move(*p)};
}

class SetupMutexTest : public testsupport::MachineTest {
protected:
  // 120 machine seconds pass in about 1.2 real ones.
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.time_scale = 100;
    return s;
  }
};

TEST_F(SetupMutexTest, FreeMutexIsHeldAndReleasedWithItsHandle) {
  {
    auto held = aurvik::setup_mutex();
    EXPECT_TRUE(held.has_value());
  }
  auto again = aurvik::setup_mutex();
  EXPECT_TRUE(again.has_value()) << "dropping the first handle released it";
}

// The run that waits is a fresh process of this test program: a process reads
// its machine's time scale once, and this one may have read another's already.
constexpr const char* WAITER_ENV = "AURVIK_TEST_SETUP_MUTEX_WAITER";

TEST(SetupMutexWaiter, ReportsWhatSetupMutexGave) {
  if (!std::getenv(WAITER_ENV))
    GTEST_SKIP() << "runs only as the child of the set-up mutex tests";
  const uint64_t start = platform::monotonic_ms();
  auto held = aurvik::setup_mutex();
  std::printf("\nheld=%d waited=%llu\n", held ? 1 : 0,
              (unsigned long long)(platform::monotonic_ms() - start));
  std::fflush(stdout);
}

// (held, machine milliseconds waited) in another process.
std::pair<bool, uint64_t> setup_mutex_in_child() {
  testsupport::ScopedEnv waiter(WAITER_ENV, "1");
  platform::ProcessOptions o;
  o.program = fs::read_symlink("/proc/self/exe").string();
  o.args = {"--gtest_filter=SetupMutexWaiter.*"};
  o.pipe_stdout = true;
  auto p = platform::start_process(o);
  EXPECT_TRUE(p);
  std::string line;
  while (p->read_line(line, BOUND_MS) == platform::ReadStatus::Line) {
    unsigned held = 0;
    unsigned long long waited = 0;
    if (std::sscanf(line.c_str(), "held=%u waited=%llu", &held, &waited) == 2) {
      p->wait(BOUND_MS);
      return {held == 1, waited};
    }
  }
  ADD_FAILURE() << "the waiting process said nothing";
  return {false, 0};
}

TEST_F(SetupMutexTest, HolderInAnotherProcessMakesTheRunWaitItsFullTimeThenGoOnWithout) {
  Holder holder = hold_setup_mutex();
  const auto [held, waited] = setup_mutex_in_child();
  EXPECT_FALSE(held);
  EXPECT_GE(waited, aurvik::SETUP_MUTEX_WAIT_MS);
  holder.process.close_stdin();
  EXPECT_TRUE(holder.process.wait(BOUND_MS));
  const auto [free_held, free_waited] = setup_mutex_in_child();
  EXPECT_TRUE(free_held) << "the holder released it";
  EXPECT_LT(free_waited, aurvik::SETUP_MUTEX_WAIT_MS / 2);
}

TEST_F(SetupMutexTest, KilledHolderLeavesItAbandonedAndItIsTakenAtOnce) {
  Holder holder = hold_setup_mutex();
  holder.process.terminate();
  holder.process.wait(BOUND_MS);
  const uint64_t start = platform::monotonic_ms();
  auto held = aurvik::setup_mutex();
  EXPECT_TRUE(held.has_value());
  EXPECT_LT(platform::monotonic_ms() - start, aurvik::SETUP_MUTEX_WAIT_MS / 2);
}

} // namespace
