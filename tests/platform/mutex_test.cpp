// Named mutexes across processes, with the abandoned-owner rule.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "machine_fixture.hpp"
#include "platform/mutex.hpp"
#include "platform/process.hpp"
#include "sim_machine.hpp"

using platform::WaitResult;

namespace {

constexpr uint64_t BOUND_MS = 20000;
const std::string SETUP_MUTEX = "Global\\AurvikEngineSetup";

class MutexTest : public testsupport::MachineTest {};

// A child that takes the mutex and keeps it until its standard input ends.
struct Holder {
  platform::Process process;
  std::string first_word;
};
Holder hold_in_child(const std::string& name) {
  platform::ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"hold-mutex", name};
  o.pipe_stdin = true;
  o.pipe_stdout = true;
  auto p = platform::start_process(o);
  EXPECT_TRUE(p);
  Holder h{std::move(p.value()), {}};
  EXPECT_EQ(h.process.read_line(h.first_word, BOUND_MS), platform::ReadStatus::Line);
  return h;
}

// What another process gets when it waits `ms` for the mutex.
std::string try_in_child(const std::string& name, uint64_t ms) {
  platform::ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"try-mutex", name, std::to_string(ms)};
  o.pipe_stdout = true;
  auto p = platform::start_process(o);
  EXPECT_TRUE(p);
  std::string word;
  p->read_line(word, BOUND_MS);
  p->wait(BOUND_MS);
  return word;
}

platform::NamedMutex open(const std::string& name) {
  auto m = platform::create_named_mutex(name);
  EXPECT_TRUE(m);
  return std::move(m.value());
}

} // namespace

TEST_F(MutexTest, HeldByOneProcessBlocksAnotherUntilReleased) {
  Holder holder = hold_in_child(SETUP_MUTEX);
  ASSERT_EQ(holder.first_word, "acquired");

  auto mine = open(SETUP_MUTEX);
  EXPECT_EQ(mine.wait(30), WaitResult::Timeout);
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "timeout");

  holder.process.close_stdin(); // the holder releases it and ends
  std::string line;
  EXPECT_EQ(holder.process.read_line(line, BOUND_MS), platform::ReadStatus::Line);
  EXPECT_EQ(line, "released");
  EXPECT_EQ(holder.process.wait(BOUND_MS), 0u);
  EXPECT_EQ(mine.wait(BOUND_MS), WaitResult::Acquired) << "released properly: not abandoned";
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "timeout") << "now we hold it";
  mine.release();
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "acquired");
}

TEST_F(MutexTest, OwnerKilledWithoutReleasingMakesItAbandonedForTheNextOwnerOnly) {
  Holder holder = hold_in_child(SETUP_MUTEX);
  ASSERT_EQ(holder.first_word, "acquired");
  const auto holder_pid = holder.process.pid();
  holder.process.terminate(); // SIGKILL: no release
  holder.process.wait(BOUND_MS);

  const auto states = sim::describe_mutexes();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].first, SETUP_MUTEX);
  EXPECT_EQ(states[0].second, "abandoned by pid " + std::to_string(holder_pid));

  auto mine = open(SETUP_MUTEX);
  EXPECT_EQ(mine.wait(BOUND_MS), WaitResult::Abandoned) << "the next owner owns it";
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "timeout");
  mine.release();
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "acquired") << "abandoned only once";
  EXPECT_EQ(mine.wait(0), WaitResult::Acquired);
}

TEST_F(MutexTest, AnAbandonedMutexIsTakenByAWaitingProcess) {
  Holder holder = hold_in_child(SETUP_MUTEX);
  ASSERT_EQ(holder.first_word, "acquired");
  platform::ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"try-mutex", SETUP_MUTEX, "600000"};
  o.pipe_stdout = true;
  auto waiter = platform::start_process(o);
  ASSERT_TRUE(waiter);
  holder.process.terminate();
  std::string word;
  EXPECT_EQ(waiter->read_line(word, BOUND_MS), platform::ReadStatus::Line);
  EXPECT_EQ(word, "abandoned");
  holder.process.wait(BOUND_MS);
  waiter->wait(BOUND_MS);
}

// A mutex let go goes to the process that was waiting for it, even when its
// owner asks for it again at once: else an owner that takes it in a loop keeps
// it from the waiting process for as long as the loop runs.
TEST_F(MutexTest, AReleaseHandsItToTheWaitingProcessBeforeTheOwnerTakesItAgain) {
  platform::ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"retake-mutex", SETUP_MUTEX};
  o.pipe_stdin = true;
  o.pipe_stdout = true;
  auto owner = platform::start_process(o);
  ASSERT_TRUE(owner);
  std::string word;
  ASSERT_EQ(owner->read_line(word, BOUND_MS), platform::ReadStatus::Line);
  ASSERT_EQ(word, "acquired");

  o.args = {"ask-mutex", SETUP_MUTEX, std::to_string(BOUND_MS)};
  o.pipe_stdin = false;
  auto waiter = platform::start_process(o);
  ASSERT_TRUE(waiter);
  ASSERT_EQ(waiter->read_line(word, BOUND_MS), platform::ReadStatus::Line);
  ASSERT_EQ(word, "asking");

  // The owner lets it go and asks again, over and over. Once the waiter is in
  // its wait, the next release is its turn: the owner's wait then ends only
  // after the waiter took the mutex and let it go. The pause between rounds
  // only gives the waiter's process the processor to start its wait.
  constexpr int ROUNDS = 100;
  int rounds = 0;
  std::string waiter_word;
  while (rounds < ROUNDS && waiter_word.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(owner->write_stdin("again\n"));
    ASSERT_EQ(owner->read_line(word, BOUND_MS), platform::ReadStatus::Line);
    ASSERT_EQ(word, "acquired");
    ++rounds;
    if (waiter->read_line(word, 0) == platform::ReadStatus::Line)
      waiter_word = word;
  }
  EXPECT_EQ(waiter_word, "acquired")
      << "the owner took it again " << rounds << " times while the other process waited";

  owner->close_stdin();
  EXPECT_EQ(owner->read_line(word, BOUND_MS), platform::ReadStatus::Line);
  EXPECT_EQ(word, "released");
  EXPECT_EQ(owner->wait(BOUND_MS), std::optional<uint32_t>(0));
  if (waiter_word.empty())
    waiter->read_line(waiter_word, BOUND_MS);
  EXPECT_EQ(waiter->wait(BOUND_MS), std::optional<uint32_t>(0));
}

TEST_F(MutexTest, OwningThreadMayTakeItAgainAndMustReleaseAsOften) {
  auto m = open(SETUP_MUTEX);
  ASSERT_EQ(m.wait(0), WaitResult::Acquired);
  ASSERT_EQ(m.wait(0), WaitResult::Acquired);
  m.release();
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "timeout") << "still held once";

  // Another thread of this process does not own it.
  auto other = open(SETUP_MUTEX);
  WaitResult from_thread = WaitResult::Failed;
  std::thread([&] {
    from_thread = other.wait(20);
    other.release(); // not the owner: changes nothing
  }).join();
  EXPECT_EQ(from_thread, WaitResult::Timeout);
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "timeout");

  m.release();
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "acquired");
}

TEST_F(MutexTest, DroppingTheHandleReleasesIt) {
  {
    auto m = open(SETUP_MUTEX);
    ASSERT_EQ(m.wait(0), WaitResult::Acquired);
    ASSERT_EQ(m.wait(0), WaitResult::Acquired);
  }
  EXPECT_EQ(try_in_child(SETUP_MUTEX, 0), "acquired");
}

TEST_F(MutexTest, NamesAreExactAndKeptApart) {
  auto m = open(SETUP_MUTEX);
  ASSERT_EQ(m.wait(0), WaitResult::Acquired);
  struct Case {
    std::string name;
    std::string word;
  } cases[] = {
      {SETUP_MUTEX, "timeout"},
      {"Global\\aurvikenginesetup", "acquired"}, // case counts
      {"Local\\AurvikEngineSetup", "acquired"},  // another namespace
      {"AurvikEngineSetup", "acquired"},
      {"Global/AurvikEngineSetup", "acquired"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(try_in_child(c.name, 0), c.word) << c.name;
  m.release();
}

TEST_F(MutexTest, ForcedFaultAndEmptyNameFailCreation) {
  auto empty = platform::create_named_mutex("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, platform::ERROR_INVALID_PARAMETER_CODE);
  platform::NamedMutex unopened;
  EXPECT_EQ(unopened.wait(0), WaitResult::Failed);

  ASSERT_EQ(sim::apply_condition({"fault", "mutex_create", "5"}).code, 0);
  auto refused = platform::create_named_mutex(SETUP_MUTEX);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Access is denied. (os error 5)");
}
