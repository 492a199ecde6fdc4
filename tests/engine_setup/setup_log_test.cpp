// setup.log's size rule and line form, and the set-up mutex across processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_setup/setup_log.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "platform/process.hpp"
#include "platform/time.hpp"

namespace fs = std::filesystem;

namespace {

// Waits on other processes, in machine milliseconds: generous at any time
// scale, and ended early by the process's own answer.
constexpr uint64_t BOUND_MS = 10000000;

using testsupport::read_text;

class SetupLogTest : public testsupport::MachineTest {
protected:
  fs::path log() const { return c("ProgramData/Aurvik/setup.log"); }
  void TearDown() override {
    platform::manual_clock_disable();
    MachineTest::TearDown();
  }
};

TEST_F(SetupLogTest, LineHoldsUnixSecondsAndTheMessageAndTheFolderIsMadeOnTheWay) {
  platform::manual_clock_enable(1700000000);
  ASSERT_FALSE(fs::exists(log().parent_path()));
  aurvik::setup_log("probe: Plays");
  aurvik::setup_log("device {0.0.0.00000000}.{x}: attach ok");
  EXPECT_EQ(read_text(log()), "1700000000 probe: Plays\n"
                              "1700000000 device {0.0.0.00000000}.{x}: attach ok\n");
}

TEST_F(SetupLogTest, ClockBefore1970IsWrittenAsZero) {
  platform::manual_clock_enable(-5000);
  aurvik::setup_log("early");
  EXPECT_EQ(read_text(log()), "0 early\n");
}

TEST_F(SetupLogTest, FileIsStartedAfreshOnlyOnceItIsLargerThanTheLimit) {
  platform::manual_clock_enable(42);
  struct Case {
    uint64_t size;
    bool kept;
  };
  for (const Case c : {Case{131071, true}, Case{131072, true}, Case{131073, false}}) {
    fs::create_directories(log().parent_path());
    std::ofstream(log(), std::ios::binary | std::ios::trunc) << std::string(c.size, 'x');
    aurvik::setup_log("next");
    const std::string text = read_text(log());
    if (c.kept) {
      EXPECT_EQ(text.size(), c.size + 8) << c.size;
      EXPECT_EQ(text.substr(c.size), "42 next\n") << c.size;
    } else {
      EXPECT_EQ(text, "42 next\n") << c.size;
    }
  }
}

TEST_F(SetupLogTest, ControlCharactersInAMessageAreEscapedSoOneEntryIsOneLine) {
  platform::manual_clock_enable(7);
  struct Case {
    std::string message, written;
  };
  // A device key's name is the usual carrier: it is written into the lines.
  const Case cases[] = {
      {"attached {a}\n1 attached {forged}", "attached {a}\\n1 attached {forged}"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0bell\x07"
                   "esc\x1b del\x7f",
                   18),
       "nul\\x00bell\\x07esc\\x1b del\\x7f"},
      {"next line \xC2\x85 and \xC2\x9F", "next line \\x85 and \\x9f"},
      {"no control: \xC2\xA0 \xC3\xA9 \\ \"q\"", "no control: \xC2\xA0 \xC3\xA9 \\ \"q\""},
  };
  for (const Case& k : cases) {
    std::error_code ec;
    fs::remove(log(), ec);
    aurvik::setup_log(k.message);
    EXPECT_EQ(read_text(log()), "7 " + k.written + "\n") << k.written;
  }
}

TEST_F(SetupLogTest, UnwritableLogIsIgnored) {
  fs::create_directories(log()); // a folder where the file should be
  aurvik::setup_log("lost");     // must neither throw nor end the process
  EXPECT_TRUE(fs::is_directory(log()));
}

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
    auto [held, handle] = aurvik::setup_mutex();
    EXPECT_TRUE(held);
  }
  auto [again, handle] = aurvik::setup_mutex();
  EXPECT_TRUE(again) << "dropping the first handle released it";
}

// The run that waits is a fresh process of this test program: a process reads
// its machine's time scale once, and this one may have read another's already.
constexpr const char* WAITER_ENV = "AURVIK_TEST_SETUP_MUTEX_WAITER";

TEST(SetupMutexWaiter, ReportsWhatSetupMutexGave) {
  if (!std::getenv(WAITER_ENV))
    GTEST_SKIP() << "runs only as the child of the set-up mutex tests";
  const uint64_t start = platform::monotonic_ms();
  auto [held, handle] = aurvik::setup_mutex();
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
  auto [held, handle] = aurvik::setup_mutex();
  EXPECT_TRUE(held);
  EXPECT_LT(platform::monotonic_ms() - start, aurvik::SETUP_MUTEX_WAIT_MS / 2);
}

} // namespace
