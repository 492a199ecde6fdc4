// A thread with a stack of a given size, as std::thread cannot make one.
#include <pthread.h>

#include "platform/shell.hpp"

namespace platform::shell {
namespace {
void* run_fn(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}
} // namespace

bool run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return false;
  pthread_t thread;
  const bool made =
      pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
      pthread_create(&thread, &attr, run_fn, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (!made)
    return false;
  pthread_join(thread, nullptr);
  return true;
}

} // namespace platform::shell
