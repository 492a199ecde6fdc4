#pragma once
// Bodies of the two diagnostics commands the interface sends and that are
// answered at once on the event-loop thread. The dispatcher reads and checks
// the arguments; these take them already read.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace aurvik {

// diag_stats {on}: sets the statistics switch; replies null.
nlohmann::json diag_stats(const platform::AppHandle& app, bool on);

// diag_mark {id, what}: counts a fix ("fixed" exactly) or a dismissal (any
// other text) of a finding for today, and queues a "fix" report event while
// statistics are on. A text that is not a check code changes nothing. Replies null.
nlohmann::json diag_mark(const platform::AppHandle& app, const std::string& id,
                         const std::string& what);

} // namespace aurvik
