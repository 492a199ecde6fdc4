#pragma once
// The request protocol between the desktop program's sound watchdog and the
// repair task that runs as SYSTEM: repair.req (action and device), the answer
// repair.done (action, result, time), the per-action cool-down files and the
// outcome the interface is told.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aurvik {

inline constexpr const char* REPAIR_REQUEST_FILE = "repair.req";
inline constexpr const char* REPAIR_DONE_FILE = "repair.done";
inline constexpr size_t REPAIR_DEVICE_MAX_CHARS = 200;
// A repair of the same action this soon after the last one is refused.
inline constexpr uint64_t REPAIR_COOL_DOWN_S = 30;

enum class RepairAction { Restart, Detach };
const char* repair_action_word(RepairAction action);
// "repair.restart.last" / "repair.detach.last".
std::string repair_last_file(RepairAction action);

struct RepairRequest {
  RepairAction action = RepairAction::Restart;
  std::string device; // trimmed, at most 200 characters; "" when none
};
// The task's reading: a first line that trims to exactly "detach" is a
// detach, anything else (nothing at all included) a restart.
RepairRequest parse_repair_request(std::string_view text);
// "{action}\n{device}\n".
std::string repair_request_text(std::string_view action, std::string_view device);
// "{action}\n{result}\n{unix seconds}\n".
std::string repair_done_text(RepairAction action, std::string_view result, int64_t unix_seconds);

// The requesting side's reading of repair.done: none while the file is not
// the answer to this request (incomplete, another action, or older than the
// request), else whether the result is "ok".
std::optional<bool> repair_answer(std::string_view text, std::string_view asked_action,
                                  int64_t requested_at);

// A .last file's time: unsigned decimal, one leading "+" allowed, trimmed;
// anything else is 0.
uint64_t parse_repair_last(std::string_view text);
// Fewer than 30 s since the last accepted run; a time in the future counts as
// none.
bool repair_too_soon(int64_t now, uint64_t last);

// {"how": ..., "device": ...}, in that order.
std::string repair_outcome_json(std::string_view how, std::string_view device);

} // namespace aurvik
