#pragma once
// The report_preview command: what the sender last delivered and what it
// would deliver now, without sending or changing anything.
#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace aurvik {

// {"last": the last accepted payload or null, "next": the payload of the
// queue now or null without an install id, "on": the statistics switch}.
nlohmann::json report_preview(const platform::AppHandle& app);

} // namespace aurvik
