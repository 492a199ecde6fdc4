#pragma once
// The start-up check: running.flag left behind by the previous run means it
// did not end cleanly. Records that, counts the start, and writes the flag for
// this run.
#include <cstdint>
#include <vector>

#include "platform/app.hpp"

namespace aurvik {

// Unclean exits older than this are forgotten.
constexpr uint64_t CRASH_WINDOW_SECS = 86400;

// Keeps the entries younger than CRASH_WINDOW_SECS at `now` (an entry later
// than now counts as age 0), in their order.
void keep_recent_crashes(std::vector<uint64_t>& crashes, uint64_t now);

// Called once by the setup step, on the event-loop thread, before any
// background thread starts. Every file error is ignored.
void startup_crash_check(const platform::AppHandle& app);

} // namespace aurvik
