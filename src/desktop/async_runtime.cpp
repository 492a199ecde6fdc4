#include "desktop/async_runtime.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include <asio/post.hpp>

namespace aurvik {

AsyncRuntime::AsyncRuntime(size_t workers, common::ThreadStart start)
    : workers_(std::max<size_t>(workers, 1)), start_(std::move(start)) {}

void AsyncRuntime::spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

void AsyncRuntime::spawn_blocking(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(work));
  // Every queued item beyond the idle threads gets a thread of its own.
  if (queue_.size() <= idle_ + starting_) {
    lock.unlock();
    wake_.notify_one();
    return;
  }
  // The new thread counts itself under this lock, so it is counted here only
  // once it exists, and before it can look.
  common::start_thread_or_end([this] { blocking_thread(); }, start_);
  ++threads_;
  ++starting_;
}

size_t AsyncRuntime::blocking_threads() const {
  std::lock_guard g(mutex_);
  return threads_;
}

void AsyncRuntime::blocking_thread() {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return !queue_.empty(); });
    --idle_;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

AsyncRuntime& async_runtime() {
  static AsyncRuntime* runtime =
      new AsyncRuntime(std::max<size_t>(2, std::thread::hardware_concurrency()));
  return *runtime;
}

} // namespace aurvik
