#pragma once
// diag_run {force, stats}: the interface asks for a diagnostic run and tells
// the backend where its statistics switch stands. A run that is not forced is
// skipped while the last run finished less than RUN_COOLDOWN_SECS ago.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace aurvik {

inline constexpr uint64_t RUN_COOLDOWN_SECS = 120;

// The body, on the blocking pool: the run's result as its JSON object, or the
// empty result {"findings":[],"checks":0,"ms":0} when the run was skipped.
nlohmann::ordered_json diag_run(const platform::AppHandle& app, bool force, bool stats);

} // namespace aurvik
