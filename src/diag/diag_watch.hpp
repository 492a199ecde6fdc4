#pragma once
// The background diagnostics watcher: the first of the desktop program's
// background threads. Once a day it refreshes the remotely published check
// flags; when a run is due and allowed (the game closed, and the user idle or
// the last run long ago) it runs the diagnostics, sends the result to the
// interface as "aurvik-diag" and, while statistics are on, queues the finished
// days' counters and asks the report sender to send. It wakes early when the
// playback devices change in the registry.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "diag/stored.hpp"
#include "platform/app.hpp"

namespace aurvik {

inline constexpr uint64_t WATCH_START_DELAY_SECS = 20;
inline constexpr uint64_t WATCH_WAIT_MS = 20000;
inline constexpr uint64_t SETTLE_SECS = 5;
inline constexpr uint64_t CLOCK_JUMP_SECS = 90;
inline constexpr uint64_t RUN_DUE_SECS = 900;
inline constexpr uint64_t IDLE_INPUT_MS = 119999;
inline constexpr uint64_t IDLE_RUN_GAP_SECS = 60;
inline constexpr uint64_t BUSY_RUN_GAP_SECS = 21600;
inline constexpr uint64_t FLAGS_REFRESH_SECS = 86400;
inline constexpr size_t FLAGS_MAX_CODES = 64;
// The flags document may be this large; curl refuses more, and so does the reading.
inline constexpr size_t FLAGS_MAX_BYTES = 2048;

// The table codes of the array under `key` of a flags document, in order,
// duplicates kept, at most FLAGS_MAX_CODES; empty for anything else.
std::vector<std::string> parse_flag_codes(const nlohmann::json& doc, std::string_view key);

// curl's eight arguments for the flags document, the URL last.
std::vector<std::string> diag_flags_curl_args(const std::string& url);

// The flags document's address (build setting AURVIK_DIAG_FLAGS_URL), unless
// a test of this process has put a local peer in its place.
std::string diag_flags_url();
void set_diag_flags_url_for_tests(std::optional<std::string> url);

// Step one of a pass: fetches the flags document when the last fetch is more
// than FLAGS_REFRESH_SECS old and stores what it says. Returns whether curl
// could be started (false also when no fetch was due).
bool refresh_diag_flags(const platform::AppHandle& app);

// Whether the watcher may run now: the game is not running and, since its
// own last run (`since_last_run_secs`, none before the first), at least
// IDLE_RUN_GAP_SECS have passed while the user is idle or BUSY_RUN_GAP_SECS
// otherwise.
bool background_run_allowed(const std::vector<std::string>& processes,
                            std::optional<uint64_t> idle_ms,
                            std::optional<uint64_t> since_last_run_secs);

// The "diag" report event of one finished day: {"c":{code:[shown,fixed,dismissed]},"day","k"}.
nlohmann::json diag_day_event(const std::string& day, const CountsMap& counts);

// While statistics are on: rolls the day, takes the finished days out of
// diag.json, queues one "diag" event each (dropped once the switch goes off)
// and calls the report sender once.
void report_finished_days(const platform::AppHandle& app);

// The thread's body; never returns.
[[noreturn]] void diag_watch_loop(const platform::AppHandle& app);
// The same passes, ending when `stop` reads true at the end of a pass (tests).
void diag_watch_until(const platform::AppHandle& app, const std::function<bool()>& stop);

} // namespace aurvik
