#pragma once
// Named mutexes shared by every process of the machine ("Global\\..." names).
#include "platform/error.hpp"
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class WaitResult { Acquired, Abandoned, Timeout, Failed };

class NamedMutex {
public:
  NamedMutex();
  ~NamedMutex(); // releases a held mutex and closes the handle
  NamedMutex(NamedMutex&&) noexcept;
  NamedMutex& operator=(NamedMutex&&) noexcept;

  // WaitForSingleObject. Abandoned: the previous owner ended without releasing
  // it; the caller now owns it, as with Acquired. The owning thread may wait
  // again and must release as often. INFINITE_MS (time.hpp) waits forever.
  WaitResult wait(uint64_t timeout_ms);
  void release();

  struct State;

private:
  std::unique_ptr<State> state_;
  friend OsResult<NamedMutex> create_named_mutex(const std::string&);
};

// CreateMutexW (not initially owned).
OsResult<NamedMutex> create_named_mutex(const std::string& name);

} // namespace platform
