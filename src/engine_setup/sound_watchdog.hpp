#pragma once
// The sound watchdog of the desktop program: every 20 s it probes the default
// output while that device carries the engine, and after two stalled probes
// in a row (at most once per 600 s) it asks the repair task, which runs as
// SYSTEM, to restart the audio service and then, if need be, to take the
// engine off the device. The interface hears the outcome as "aurvik-repaired".
#include <cstdint>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace aurvik {

inline constexpr uint64_t WATCHDOG_FIRST_WAIT_MS = 25000;
inline constexpr uint64_t WATCHDOG_CYCLE_MS = 20000;
inline constexpr uint32_t WATCHDOG_STALLED_IN_A_ROW = 2;
inline constexpr uint64_t WATCHDOG_REPAIR_SPACING_S = 600;
inline constexpr uint64_t REPAIR_ANSWER_WAIT_S = 40;
inline constexpr uint64_t REPAIR_POLL_MS = 500;
inline constexpr const char* REPAIRED_EVENT = "aurvik-repaired";

// Asks the repair task for the action on the device and waits for its answer;
// true only when it answered "ok" in time.
bool request_repair(const std::string& action, const std::string& device);

// One watchdog's state and its cycle, so the thread's body is a loop of
// waits around it.
class SoundWatchdog {
public:
  explicit SoundWatchdog(platform::AppHandle app) : app_(std::move(app)) {}
  // One check after the cycle's wait: the probe, the count, and the repair
  // when it is due. True when a repair ran.
  bool check();
  uint32_t stalled() const { return stalled_; }

private:
  void repair(const std::string& device);
  platform::AppHandle app_;
  uint32_t stalled_ = 0;
  std::optional<uint64_t> last_repair_s_; // monotonic seconds
};

// The thread's body; never returns.
[[noreturn]] void sound_watchdog(platform::AppHandle app);

} // namespace aurvik
