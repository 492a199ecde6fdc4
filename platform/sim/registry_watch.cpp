// Change notification: every change to registry.json bumps its generation and
// records which key it touched, so a watcher only has to look at the file's
// identity (one stat while nothing changed) and, when it moved on, at the
// change log since the generation it saw last.
#include <algorithm>

#include "key_access.hpp"
#include "machine.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "registry_store.hpp"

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

// Between two looks at the file: short enough that a watcher wakes soon after
// a change, long enough that an idle wait costs next to nothing.
constexpr uint64_t kPollRealNs = 5'000'000;

} // namespace

Watch::Watch() = default;
Watch::~Watch() = default;
Watch::Watch(Watch&&) noexcept = default;
Watch& Watch::operator=(Watch&&) noexcept = default;

bool Watch::wait(uint64_t timeout_ms) {
  if (!state_)
    return false;
  const uint64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    auto doc = snapshot();
    const uint64_t gen = (*doc)["generation"].get<uint64_t>();
    if (gen != state_->seen) {
      const bool hit = touched(*doc, state_->where, state_->seen);
      state_->seen = gen;
      if (hit)
        return true;
    }
    const uint64_t now = monotonic_ms();
    if (now >= deadline)
      return false;
    // Sleep on the machine's clock (so a manual clock or a time scale apply),
    // but never longer than the poll interval in real time.
    const uint64_t left_ns = (deadline - now) * 1000000;
    const double scale = manual_clock_active() ? 1.0 : sim::time_scale();
    const uint64_t step_ns = std::min<uint64_t>(left_ns, uint64_t(double(kPollRealNs) * scale));
    sleep_ns(std::max<uint64_t>(step_ns, 1000000));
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
