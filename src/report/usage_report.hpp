#pragma once
// The usage thread: every 300 s it counts five minutes of running into the
// report queue, rolls the counting day, queues the weekly environment record
// ("fp") while statistics are on, saves the queue and runs the report sender.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "report/report_queue.hpp"

namespace aurvik {

inline constexpr uint64_t USAGE_PERIOD_SECS = 300;
inline constexpr uint32_t USAGE_MINUTES_PER_TICK = 5;
inline constexpr uint64_t FINGERPRINT_PERIOD_SECS = 604800;
inline constexpr uint32_t SAMPLE_RATE_MIN = 8000;
inline constexpr uint32_t SAMPLE_RATE_MAX = 768000;
inline constexpr size_t FINGERPRINT_LIMIT = 16;
inline constexpr size_t ENGINE_VERSION_CHARS = 16;
inline constexpr std::string_view FINGERPRINT_LABEL = "aurvik-fp-1|";

// 0, 44, 48, 96 or 192 for the highest usable rate among `rates` (Hz);
// rates outside 8,000..768,000 are ignored.
uint32_t sample_rate_class(const std::vector<uint32_t>& rates);
// The effect class ids in the text forms of a device's FxProperties values:
// 38-byte pieces starting with "{", upper-cased, the engine's own left out,
// each once, at most 16, in the order found. `texts` are the values' text forms.
void collect_effect_class_ids(const std::vector<std::string>& texts, std::vector<std::string>& ids);
// The first 4 bytes of SHA-256("aurvik-fp-1|" + class id) in lower-case hex.
std::string effect_fingerprint(std::string_view class_id);
// The version's ASCII letters, digits, spaces and dots, at most 16.
std::string engine_version_text(std::string_view version);

// The "fp" event from the machine's registry as it is now.
ReportEvent environment_record();

// One tick's change of the queue at `now` (Unix seconds of the system clock).
void usage_tick_change(Queue& queue, int64_t now, bool stats_on);
// One tick without its sleep: the queue cycle, then send_report.
void usage_tick(const platform::AppHandle& app);

// The usage thread's body: a tick after every 300 s sleep. Never returns.
void usage_report_loop(const platform::AppHandle& app);
// The same for `ticks` ticks.
void usage_report_ticks(const platform::AppHandle& app, uint64_t ticks);

} // namespace aurvik
