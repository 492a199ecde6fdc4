#include "platform/mutex.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "errno_codes.hpp"
#include "machine.hpp"
#include "mutex_files.hpp"
#include "proc_registry.hpp"
#include "wait_time.hpp"

namespace platform {
namespace {

// One kernel object per name and process: the lock file's descriptor holds
// the machine-wide lock; which thread owns it, and how often, is kept here,
// because a Windows mutex belongs to a thread and may be taken again by it.
//
// A released mutex goes to a process that was already waiting, as Windows
// hands it over, not to whichever asks again first: a process waits for the
// lock file holding the gate file, which a process that has just let the lock
// go must take before it may wait again. Without that, an owner that takes the
// mutex again at once keeps it for as long as it likes, and a process polling
// for it starves.
struct Shared {
  std::string file;
  int fd = -1;
  int gate_fd = -1;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id owner;
  uint32_t count = 0;
  bool acquiring = false; // a thread of this process is taking the file lock
};

struct Table {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Shared>> by_file;
};
Table& table() {
  static Table* t = new Table; // never destroyed: handles may outlive static destruction
  return *t;
}

// What the lock file records, so the next owner can tell an owner that ended
// without releasing (the kernel dropped its lock, the record still says held).
void write_record(int fd, const std::string& text) {
  if (::ftruncate(fd, 0) != 0)
    return;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
    if (n <= 0)
      return;
    done += size_t(n);
  }
}

// Takes the kernel lock on `fd` by the deadline: 0, ETIMEDOUT, or the error.
// Polled, so that the wait keeps its bound; every waiter polls as often, so
// that none is favoured, and soon, so that a lock handed over is taken soon.
int take_file_lock(int fd, const sim::RealDeadline& deadline) {
  const auto nap = std::chrono::microseconds(500);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return 0;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return errno;
    const int left = deadline.remaining_ms();
    if (left == 0)
      return ETIMEDOUT;
    std::this_thread::sleep_for(
        left < 0 ? nap : std::min<std::chrono::microseconds>(nap, std::chrono::milliseconds(left)));
  }
}

} // namespace

struct NamedMutex::State {
  std::shared_ptr<Shared> shared;
  uint32_t held = 0; // how often this handle took it and has not released it
};

NamedMutex::NamedMutex() = default;
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;
NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    NamedMutex dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

NamedMutex::~NamedMutex() {
  if (!state_ || !state_->shared)
    return;
  Shared& sh = *state_->shared;
  std::lock_guard lock(sh.mutex);
  if (state_->held == 0 || sh.count == 0)
    return;
  sh.count -= std::min(sh.count, state_->held);
  state_->held = 0;
  if (sh.count == 0) {
    write_record(sh.fd, "free\n");
    ::flock(sh.fd, LOCK_UN);
    sh.owner = {};
    sh.changed.notify_all();
  }
}

WaitResult NamedMutex::wait(uint64_t timeout_ms) {
  if (!state_ || !state_->shared)
    return WaitResult::Failed;
  Shared& sh = *state_->shared;
  const auto deadline = sim::real_deadline(timeout_ms);
  std::unique_lock lock(sh.mutex);
  const auto me = std::this_thread::get_id();
  if (sh.count > 0 && sh.owner == me) {
    ++sh.count;
    ++state_->held;
    return WaitResult::Acquired;
  }
  while (sh.count > 0 || sh.acquiring) {
    if (deadline.forever) {
      sh.changed.wait(lock);
    } else if (sh.changed.wait_until(lock, deadline.at) == std::cv_status::timeout &&
               (sh.count > 0 || sh.acquiring)) {
      return WaitResult::Timeout;
    }
  }
  sh.acquiring = true;
  lock.unlock();

  int lock_error = take_file_lock(sh.gate_fd, deadline);
  if (lock_error == 0) {
    lock_error = take_file_lock(sh.fd, deadline);
    ::flock(sh.gate_fd, LOCK_UN);
  }
  const bool got = lock_error == 0;

  WaitResult result = WaitResult::Timeout;
  if (got) {
    const sim::MutexRecord before = sim::read_mutex_record(sh.fd);
    result = before.held ? WaitResult::Abandoned : WaitResult::Acquired;
    write_record(sh.fd, sim::held_record_text(::getpid()));
  } else if (lock_error != ETIMEDOUT) {
    result = WaitResult::Failed;
  }

  lock.lock();
  sh.acquiring = false;
  if (got) {
    sh.owner = me;
    sh.count = 1;
    ++state_->held;
  }
  sh.changed.notify_all();
  return result;
}

void NamedMutex::release() {
  if (!state_ || !state_->shared)
    return;
  Shared& sh = *state_->shared;
  std::lock_guard lock(sh.mutex);
  // ReleaseMutex by a thread that does not own it fails and changes nothing.
  if (sh.count == 0 || sh.owner != std::this_thread::get_id() || state_->held == 0)
    return;
  --state_->held;
  if (--sh.count == 0) {
    write_record(sh.fd, "free\n");
    ::flock(sh.fd, LOCK_UN);
    sh.owner = {};
    sh.changed.notify_all();
  }
}

OsResult<NamedMutex> create_named_mutex(const std::string& name) {
  sim::register_self_process();
  if (const uint32_t fault = sim::forced_fault("mutex_create"))
    return os_fail(fault);
  if (name.empty())
    return os_fail(ERROR_INVALID_PARAMETER_CODE);
  const std::filesystem::path path = sim::mutex_file(name);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);

  std::shared_ptr<Shared> shared;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    shared = t.by_file[path.string()].lock();
    if (!shared) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0)
        return os_fail(sim::windows_code_for_errno(errno));
      const int gate_fd =
          ::open(sim::mutex_gate_file(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (gate_fd < 0) {
        const int error = errno;
        ::close(fd);
        return os_fail(sim::windows_code_for_errno(error));
      }
      shared = std::shared_ptr<Shared>(new Shared, [](Shared* s) {
        if (s->fd >= 0)
          ::close(s->fd);
        if (s->gate_fd >= 0)
          ::close(s->gate_fd);
        delete s;
      });
      shared->file = path.string();
      shared->fd = fd;
      shared->gate_fd = gate_fd;
      t.by_file[path.string()] = shared;
    }
  }
  NamedMutex m;
  m.state_ = std::make_unique<NamedMutex::State>();
  m.state_->shared = std::move(shared);
  return m;
}

} // namespace platform
