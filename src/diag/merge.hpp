#pragma once
// Turning one run's raw outcome into the findings the interface is shown:
// strikes against slow checks, confirmation over runs in a row, the shadow
// marking, the last good state and the shown counters.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag_state.hpp"
#include "diag/finding.hpp"
#include "diag/stored.hpp"

namespace aurvik {

// One check's outcome inside a run.
struct CheckRecord {
  std::string code;
  uint32_t ms = 0;
  std::optional<Finding> finding; // its shadow value is not used
  bool operator==(const CheckRecord&) const = default;
};

// The state one run observed, offered for the good-state update.
struct GoodReport {
  std::vector<std::string> devices; // lower-case ids of the active devices carrying the engine
  std::optional<std::string> engine;
  bool operator==(const GoodReport&) const = default;
};

// A record slower than this earns a strike; one at most this slow clears them.
inline constexpr uint32_t SLOW_CHECK_MS = 2000;
// Findings the interface treats as observations until the remote flags
// document lists them as live.
inline constexpr std::array<std::string_view, 4> SHADOW_CODES{"s64", "s65", "s66", "s67"};

// Changes `stored` (the run's copy; the caller saves it) and the state's
// `seen` and `counted`; returns the reported findings in record order.
std::vector<Finding> merge_check_records(Stored& stored, DiagState& state,
                                         const std::vector<CheckRecord>& records,
                                         const std::optional<GoodReport>& good, uint64_t now);

} // namespace aurvik
