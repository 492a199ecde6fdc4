#pragma once
// Strikes against slow checks: the second one switches the check off.
#include <cstdint>
#include <string>

#include "diag/stored.hpp"

namespace aurvik {

// How long a check stays off after its second strike: seven days.
constexpr uint64_t STRIKE_OFF_SECS = 604800;

// Records one slow run of `code` at `now` (Unix seconds).
void add_strike(Stored& stored, const std::string& code, uint64_t now);

} // namespace aurvik
