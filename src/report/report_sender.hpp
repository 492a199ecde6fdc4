#pragma once
// The report sender: delivers the queued report events to the collection
// service as one sealed payload, and keeps the queue's bookkeeping (failures
// in a row, the next attempt, the last delivery and the service's pass text).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "report/report_queue.hpp"

namespace aurvik {

inline constexpr uint64_t REPORT_SEND_GAP_SECS = 86400;
inline constexpr size_t REPORT_SEND_BATCH = 50;
inline constexpr uint64_t REPORT_RETRY_BASE_SECS = 900;
inline constexpr uint64_t REPORT_RETRY_MAX_SECS = 86400;
inline constexpr size_t REPORT_PASS_MAX = 64;

// One delivery attempt when the statistics switch is on and a delivery is due.
// Blocks the caller for the request; runs on the caller's thread. While one
// call is sending, another returns at once. Never fails.
void send_report(const platform::AppHandle& app);

// {"ev","id","kid","pass","s","ver"} for the queue; none without an install id.
std::optional<nlohmann::json> build_report_payload(const platform::AppHandle& app,
                                                   const Queue& queue);

// The text of the member "pass" of an object; none otherwise.
std::optional<std::string> response_pass(const nlohmann::json& value);

// True when the text holds anything but ASCII letters, digits, "-" and "_".
bool has_non_token_char(std::string_view text);

// Whether a queue is due for delivery at `now` (Unix seconds).
bool report_due(const Queue& queue, uint64_t now);

// What one request ended with: the reply, or none for a failed request.
struct SendResult {
  std::optional<uint16_t> status;
  std::string body;
};

// Records the outcome of delivering `sent` (the queue as it was loaded before
// the request) into `queue` (the queue as it is now): the events that were
// delivered, or dropped after repeated client errors, leave it, and events
// queued meanwhile stay.
void record_report_outcome(Queue& queue, const Queue& sent, const nlohmann::json& payload,
                           const SendResult& result, uint64_t now);

} // namespace aurvik
