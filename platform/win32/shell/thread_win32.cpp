// A thread with a stack of a given size, as std::thread cannot make one.
#include <process.h>

#include "shell_state.hpp"

namespace platform::shell {
namespace {
unsigned __stdcall run_fn(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return 0;
}
} // namespace

bool run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn) {
  const uintptr_t thread = ::_beginthreadex(nullptr, unsigned(stack_bytes), run_fn,
                                            const_cast<std::function<void()>*>(&fn),
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread)
    return false;
  ::WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

} // namespace platform::shell
