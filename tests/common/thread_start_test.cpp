#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/thread_start.hpp"

namespace {

using common::start_thread;
using common::start_thread_or_end;

platform::Status<std::string> refusing(std::function<void()>) {
  return platform::fail(std::string("Resource temporarily unavailable"));
}

TEST(ThreadStart, TheBodyRunsOnAThreadOfItsOwn) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::thread::id> ran_on;
  auto record = [&] {
    std::lock_guard g(m);
    ran_on = std::this_thread::get_id();
    cv.notify_all();
  };
  for (int how = 0; how < 2; ++how) {
    ran_on.reset();
    if (how == 0)
      ASSERT_TRUE(start_thread(record).ok());
    else
      start_thread_or_end(record);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ran_on.has_value(); });
    EXPECT_NE(*ran_on, std::this_thread::get_id()) << how;
  }
}

TEST(ThreadStartDeathTest, AThreadTheProgramNeedsEndsTheProcessWhenItCannotBeMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  bool ran = false;
  EXPECT_DEATH(start_thread_or_end([&] { ran = true; }, refusing),
               "unable to create thread: Resource temporarily unavailable");
  EXPECT_FALSE(ran);
}

} // namespace
