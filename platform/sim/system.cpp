#include "platform/system.hpp"

#include <algorithm>
#include <atomic>

#include "desktop_keys.hpp"
#include "machine.hpp"
#include "platform/time.hpp"

namespace sim {
namespace {
std::atomic<const DesktopKeys*> g_desktop_keys{nullptr};
}
void use_desktop_keys(const DesktopKeys* keys) { g_desktop_keys.store(keys); }
} // namespace sim

namespace platform {
namespace {

// settings.json: "power": {"on_battery", "battery_percent", "saver_on"},
// "idle_ms": milliseconds since the last input, "keys_down": [vk, ...].
std::shared_ptr<const sim::json> settings() {
  auto s = sim::read_doc("settings.json");
  if (s && s->is_object())
    return s;
  return nullptr;
}

} // namespace

OsResult<PowerStatus> power_status() {
  if (const uint32_t fault = sim::forced_fault("power_status"))
    return os_fail(fault);
  PowerStatus status;
  auto s = settings();
  if (!s)
    return status;
  auto p = s->find("power");
  if (p == s->end() || !p->is_object())
    return status;
  status.on_battery = p->value("on_battery", false);
  status.battery_percent = uint8_t(std::clamp(p->value("battery_percent", 255), 0, 255));
  status.saver_on = p->value("saver_on", false);
  return status;
}

OsResult<uint64_t> input_idle_ms() {
  if (const uint32_t fault = sim::forced_fault("input_idle"))
    return os_fail(fault);
  auto s = settings();
  if (!s)
    return uint64_t(0);
  auto it = s->find("idle_ms");
  return (it != s->end() && it->is_number_unsigned()) ? it->get<uint64_t>() : uint64_t(0);
}

void key_poll_pause(uint64_t poll_ms) {
  // Polls between two key events would all read the same state: the hot key's
  // thread sleeps through them instead of waking every poll_ms. The bound keeps
  // it waking now and then should the follower ever fall silent.
  constexpr uint64_t LONGEST_MS = 1000;
  if (const sim::DesktopKeys* keys = sim::g_desktop_keys.load())
    (void)keys->wait_key_event(LONGEST_MS);
  sleep_ms(poll_ms);
}

bool key_down(int virtual_key) {
  // Under the desktop shell the display's keyboard is the system's.
  if (const sim::DesktopKeys* keys = sim::g_desktop_keys.load())
    if (auto held = keys->key_down(virtual_key))
      return *held;
  auto s = settings();
  if (!s)
    return false;
  auto keys = s->find("keys_down");
  if (keys == s->end() || !keys->is_array())
    return false;
  return std::any_of(keys->begin(), keys->end(), [&](const sim::json& k) {
    return k.is_number_integer() && k.get<int64_t>() == virtual_key;
  });
}

} // namespace platform
