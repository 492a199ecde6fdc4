#pragma once
// The per-day counters of diag.json and the roll to a new counting day.
#include <cstddef>
#include <string>

#include "diag/stored.hpp"

namespace aurvik {

// Finished days kept waiting in "pending" after a roll appends one.
constexpr size_t PENDING_DAYS_KEPT = 7;

// Starts the counting day `today`: a finished day with counts moves to
// "pending" (newest PENDING_DAYS_KEPT kept). Nothing happens when "day" is today.
void roll_diag_day(Stored& stored, const std::string& today);

// Raises one counter of `code` on today's day (by the system clock), rolling
// the day first.
void bump_day_count(Stored& stored, const std::string& code, DayCounter counter);

} // namespace aurvik
