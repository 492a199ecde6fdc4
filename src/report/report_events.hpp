#pragma once
// The report event kinds and their gates. "health" and "crash" are queued
// whatever the statistics switch says and wait until it is on; "fp", "diag",
// "fix" and "setup" are queued only while it is on.
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "report/report_queue.hpp"

namespace aurvik {

// Whether a producer queues events of this kind only while the switch is on.
// Kinds the program does not know are gated too.
bool report_kind_needs_switch(std::string_view kind);

// One whole queue cycle that pushes the event, unless its kind is gated and
// the switch (read now) is off. True when the event was queued.
bool queue_report_event(const platform::AppHandle& app, ReportEvent event);

// "r" of a "setup" event for sound_install's result: none for success, else
// its error text compared whole.
std::string setup_outcome_word(const std::optional<std::string>& error_text);

} // namespace aurvik
