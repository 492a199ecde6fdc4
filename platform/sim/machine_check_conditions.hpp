#pragma once
// The conditions of what the self-checks read (the web-view runtime, free disk
// space, the start-with-system entry, the game's output, any registry value).
#include <span>
#include <string>
#include <vector>

#include "sim_machine.hpp"

namespace sim {

// Their rows of the condition table (condition_kinds()).
std::span<const ConditionKind> check_condition_kinds();
// What a new machine has of these from the start.
void apply_check_defaults();

} // namespace sim
