// Change notification: every change to registry.json bumps its generation and
// records which key it touched, so a watcher only has to look at the file's
// identity (one stat while nothing changed) and, when it moved on, at the
// change log since the generation it saw last.
//
// Between looks a waiting watcher sleeps on the machine folder's inotify
// events: every change, by this process or another, renames a new
// registry.json or registry.journal into the folder or appends to the journal,
// and each of those wakes it. The folder watch is made before each look, so a
// change made between the look and the sleep is still pending when it sleeps.
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "key_access.hpp"
#include "machine.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "registry_store.hpp"
#include "wait_time.hpp"

namespace platform::reg {
namespace {

using namespace sim::regstore;

bool within(const std::string& path, const std::string& top) {
  return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
         (path.size() == top.size() || path[top.size()] == '\\');
}

// Whether the changes after `seen` touch the subtree at `where`.
bool touched(const json& doc, const std::string& where, uint64_t seen) {
  const uint64_t gen = doc["generation"].get<uint64_t>();
  if (gen < seen)
    return true; // registry.json was made anew
  if (gen == seen)
    return false;
  const auto start = doc.find("log_start");
  if (start != doc.end() && start->is_number_integer() && start->get<uint64_t>() > seen + 1)
    return true; // the log no longer reaches back that far
  const auto& changes = doc["changes"];
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    const auto& c = *it;
    if (!c.is_array() || c.size() != 3 || !c[0].is_number_integer() || !c[2].is_string())
      return true;
    if (c[0].get<uint64_t>() <= seen)
      break;
    const std::string& path = c[2].get_ref<const std::string&>();
    if (within(path, where))
      return true;
    // Deleting a key above the watched one deletes the watched key too.
    if (c[1] == "d" && within(where, path))
      return true;
  }
  return false;
}

// Between two looks at the file where no folder notification can be had (a
// manual clock, no inotify): short enough that a watcher wakes soon after a
// change, long enough that an idle wait costs little.
constexpr uint64_t kPollRealNs = 5'000'000;
// The longest sleep on the folder's notification before a look anyway: covers
// what sends no event there (the machine folder given by another path, a time
// scale set while the watcher sleeps) at a cost of next to nothing.
constexpr int kBackstopRealMs = 2000;

constexpr uint32_t kFolderEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR;

// Watches the current machine folder, unless already watched; false when it
// cannot be (the caller then polls).
bool arm(Watch::State& st) {
  const std::string root = sim::machine_root().string();
  if (st.notify_wd >= 0 && st.notify_root == root)
    return true;
  if (st.notify_fd < 0)
    st.notify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (st.notify_fd < 0)
    return false;
  if (st.notify_wd >= 0)
    (void)::inotify_rm_watch(st.notify_fd, st.notify_wd);
  st.notify_wd = ::inotify_add_watch(st.notify_fd, root.c_str(), kFolderEvents);
  st.notify_root = st.notify_wd >= 0 ? root : std::string();
  return st.notify_wd >= 0;
}

bool names_registry(const inotify_event& e) {
  if (e.len == 0)
    return false;
  const char* name = e.name;
  return std::strcmp(name, kFile) == 0 || std::strcmp(name, kJournal) == 0 ||
         std::strcmp(name, "settings.json") == 0; // where the time scale is kept
}

// Reads every pending event; true when one may mean a change of the registry
// (or of the machine's time scale), or that the folder watch is gone (it is
// then made again before the next look).
bool drain(Watch::State& st) {
  bool relevant = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(st.notify_fd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return relevant;
    }
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        relevant = true;
        if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
          st.notify_wd = -1; // IN_IGNORED follows: the watch is removed
      } else if (names_registry(*e)) {
        relevant = true;
      }
      at += ssize_t(sizeof(inotify_event)) + ssize_t(e->len);
    }
  }
}

// Sleeps on the folder's events at most `real_ms`; true when the registry
// should be looked at again.
bool sleep_on_folder(Watch::State& st, int real_ms) {
  pollfd p{st.notify_fd, POLLIN, 0};
  const int r = ::poll(&p, 1, std::min(real_ms, kBackstopRealMs));
  if (r <= 0)
    return true; // the deadline, the backstop or a signal
  return drain(st);
}

} // namespace

Watch::State::~State() {
  if (notify_fd >= 0)
    ::close(notify_fd);
}

Watch::Watch() = default;
Watch::~Watch() = default;
Watch::Watch(Watch&&) noexcept = default;
Watch& Watch::operator=(Watch&&) noexcept = default;

bool Watch::wait(uint64_t timeout_ms) {
  if (!state_)
    return false;
  State& st = *state_;
  const uint64_t deadline = monotonic_ms() + timeout_ms;
  bool look = true;
  for (;;) {
    const bool manual = manual_clock_active();
    bool armed = false;
    if (look) {
      // The folder watch first, and what is pending read, before the look:
      // any change after this point wakes the sleep below.
      armed = !manual && arm(st);
      if (armed)
        (void)drain(st);
      auto doc = snapshot();
      const uint64_t gen = (*doc)["generation"].get<uint64_t>();
      if (gen != st.seen) {
        const bool hit = touched(*doc, st.where, st.seen);
        st.seen = gen;
        if (hit)
          return true;
      }
    } else {
      armed = !manual && st.notify_wd >= 0;
    }
    const uint64_t now = monotonic_ms();
    if (now >= deadline)
      return false;
    if (armed) {
      const int left_ms = sim::real_deadline(deadline - now).remaining_ms();
      look = sleep_on_folder(st, left_ms < 0 ? kBackstopRealMs : std::max(1, left_ms));
      continue;
    }
    // Sleep on the machine's clock (so a manual clock or a time scale apply),
    // but never longer than the poll interval in real time.
    const uint64_t left_ns = (deadline - now) * 1000000;
    const double scale = manual ? 1.0 : sim::time_scale();
    const uint64_t step_ns = std::min<uint64_t>(left_ns, uint64_t(double(kPollRealNs) * scale));
    sleep_ns(std::max<uint64_t>(step_ns, 1000000));
    look = true;
  }
}

OsResult<Watch> watch_subtree(Hive hive, const std::string& path) {
  auto key = open_key(hive, path, KEY_NOTIFY_ACCESS);
  if (!key)
    return fail(key.error());
  auto doc = snapshot();
  auto state = std::make_unique<Watch::State>();
  state->where = below(hive_root(hive), path);
  state->seen = (*doc)["generation"].get<uint64_t>();
  Watch w;
  KeyAccess::set_state(w, std::move(state));
  return w;
}

} // namespace platform::reg
