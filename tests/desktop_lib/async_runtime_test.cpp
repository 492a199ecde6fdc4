#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "desktop/async_runtime.hpp"

namespace {

using aurvik::AsyncRuntime;

// Blocking work that waits for each other can only finish when the pool
// grows a thread for each.
TEST(AsyncRuntime, BlockingPoolGrowsWhileItsThreadsAreBusy) {
  auto* rt = new AsyncRuntime(1); // lives on, as in the program
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0, finished = 0;
  constexpr int N = 4;
  for (int i = 0; i < N; ++i)
    rt->spawn_blocking([&] {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      cv.wait(lock, [&] { return arrived == N; });
      ++finished;
      cv.notify_all();
    });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return finished == N; });
  EXPECT_EQ(rt->blocking_threads(), size_t(N));
  lock.unlock();

  // An idle thread is used again rather than a new one made.
  bool done = false;
  rt->spawn_blocking([&] {
    std::lock_guard g(m);
    done = true;
    cv.notify_all();
  });
  lock.lock();
  cv.wait(lock, [&] { return done; });
  EXPECT_EQ(rt->blocking_threads(), size_t(N));
}

TEST(AsyncRuntime, TasksRunOnTheWorkers) {
  auto* rt = new AsyncRuntime(2);
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  for (int i = 0; i < 10; ++i)
    rt->spawn([&] {
      std::lock_guard g(m);
      ++count;
      cv.notify_all();
    });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return count == 10; });
  EXPECT_EQ(count, 10);
}

// A blocking thread that cannot be made is an internal fault: the process
// ends, rather than the failure escaping into the caller's task with the
// pool's counts already claiming the thread.
TEST(AsyncRuntimeDeathTest, ABlockingThreadThatCannotBeMadeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* rt = new AsyncRuntime(1, [](std::function<void()>) -> platform::Status<std::string> {
          return platform::fail(std::string("no threads left"));
        });
        rt->spawn_blocking([] {});
      },
      "unable to create thread: no threads left");
}

} // namespace
