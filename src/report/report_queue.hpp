#pragma once
// The report queue: report.json in the per-user data folder, the one store of
// the statistics waiting for the collection service, with the sender's
// bookkeeping and the counting day's start and usage counters.
//
// Every producer runs one whole cycle of its own: load_report_queue, its
// changes, save_report_queue, holding report_queue_mutex() throughout (or
// through update_report_queue), so two cycles in this process never lose each
// other's changes. Never hold the lock across a network request or a child run.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace aurvik {

// One queued event: a JSON object with "k" (its kind), the kind's members and
// the "n" and "t" that push_report_event adds. Members stand in ascending key
// order. Elements that are not objects are kept and sent as they are.
using ReportEvent = nlohmann::json;

// The most events a push leaves in the queue.
inline constexpr size_t REPORT_QUEUE_LIMIT = 200;

// The content of report.json, members in the order they are written.
struct Queue {
  std::vector<ReportEvent> ev;     // oldest first
  uint64_t next_try = 0;           // Unix seconds before which no delivery is tried
  uint32_t fails = 0;              // failed deliveries in a row
  uint64_t last_send = 0;          // Unix seconds of the last accepted delivery
  std::optional<std::string> pass; // the service's pass text, sent back with every payload
  std::optional<std::string> last; // the last delivered payload, pretty JSON
  std::string day;                 // the counting day, empty before the first roll
  uint32_t runs = 0;               // starts on the counting day
  uint32_t mins = 0;               // minutes of running on the counting day
  uint64_t fp_at = 0;              // Unix seconds of the last environment record

  bool operator==(const Queue&) const = default;
};

// report.json in the per-user data folder (a host path); none when the shell
// gives no folder.
std::optional<std::filesystem::path> report_queue_path(const platform::AppHandle& app);

// The stored queue; the default Queue when there is no folder or file, or the
// file is unreadable or not exactly of the Queue's form. Never fails.
Queue load_report_queue(const platform::AppHandle& app);

// Writes the whole queue through a temporary file of its own and a rename,
// creating the
// folder. Every failure is dropped and leaves the previous report.json.
void save_report_queue(const platform::AppHandle& app, const Queue& queue);

// Appends the event, giving an object a fresh random "n" (16 lower-case hex
// digits; zeros when no random bytes could be drawn) and "t" (Unix seconds,
// 0 before 1970), replacing any it had; then keeps the newest 200.
void push_report_event(Queue& queue, ReportEvent event);

// Rolls the counting day to `today` (YYYY-MM-DD): a finished day with starts
// counted becomes one "health" event; the counters start again at 0.
void roll_report_day(Queue& queue, const std::string& today);

// The file's text form: the strict reading and the compact writing.
std::optional<Queue> parse_report_queue(std::string_view text);
std::string encode_report_queue(const Queue& queue);

// The lock that every load-change-save cycle of report.json in this process holds.
std::mutex& report_queue_mutex();

// One whole cycle under the lock: load, `change`, save.
void update_report_queue(const platform::AppHandle& app, const std::function<void(Queue&)>& change);

} // namespace aurvik
