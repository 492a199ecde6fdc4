#pragma once
// The async runtime of the task commands: a fixed pool of worker threads and
// a pool for blocking work that grows by one thread whenever all of its
// threads are busy (an elevation prompt may hold one for minutes).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <asio/thread_pool.hpp>

#include "common/thread_start.hpp"

namespace aurvik {

class AsyncRuntime {
public:
  // `start` makes the blocking pool's threads; one that cannot be made ends
  // the process.
  explicit AsyncRuntime(size_t workers, common::ThreadStart start = common::start_thread);
  ~AsyncRuntime() = delete; // lives until the process ends: tasks may still run

  // Runs the task on a worker thread.
  void spawn(std::function<void()> task);
  // Runs the work on the blocking pool.
  void spawn_blocking(std::function<void()> work);

  size_t blocking_threads() const;

private:
  void blocking_thread();
  asio::thread_pool workers_;
  const common::ThreadStart start_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  size_t starting_ = 0;
};

// The process's one runtime, made on first use.
AsyncRuntime& async_runtime();

} // namespace aurvik
