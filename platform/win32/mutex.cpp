#include "platform/mutex.hpp"

#include "wide.hpp"

namespace platform {

struct NamedMutex::State {
  win::Handle handle;
  uint32_t held = 0; // how often the owning thread holds it
};

NamedMutex::NamedMutex() = default;
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;
NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    while (state_ && state_->held > 0)
      release();
    state_ = std::move(other.state_);
  }
  return *this;
}
NamedMutex::~NamedMutex() {
  while (state_ && state_->held > 0)
    release();
}

WaitResult NamedMutex::wait(uint64_t timeout_ms) {
  if (!state_)
    return WaitResult::Failed;
  const DWORD ms = timeout_ms >= 0xFFFFFFFFull ? INFINITE : DWORD(timeout_ms);
  switch (::WaitForSingleObject(state_->handle.get(), ms)) {
  case WAIT_OBJECT_0:
    ++state_->held;
    return WaitResult::Acquired;
  case WAIT_ABANDONED:
    ++state_->held;
    return WaitResult::Abandoned;
  case WAIT_TIMEOUT:
    return WaitResult::Timeout;
  default:
    return WaitResult::Failed;
  }
}

void NamedMutex::release() {
  if (!state_ || state_->held == 0)
    return;
  if (::ReleaseMutex(state_->handle.get()))
    --state_->held;
  else
    state_->held = 0;
}

OsResult<NamedMutex> create_named_mutex(const std::string& name) {
  HANDLE h = ::CreateMutexW(nullptr, FALSE, win::wide(name).c_str());
  if (!h)
    return win::last_error();
  NamedMutex m;
  m.state_ = std::make_unique<NamedMutex::State>();
  m.state_->handle.reset(h);
  return m;
}

} // namespace platform
