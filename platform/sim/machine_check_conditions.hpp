#pragma once
// Conditions of what the self-checks read, applied by apply_condition:
//   webview <wow64|machine|user> VERSION|none   the runtime's "pv" at one place
//   disk-free BYTES|real                        bytes free on the system drive
//   autostart COMMAND-LINE|none                 the start-with-system entry
//   game-output DEVICE-ID|none                  the game's own output device
//   value <HKLM|HKCU>\PATH NAME TYPE DATA|none  any registry value
//        TYPE: sz, expand-sz, multi-sz (texts split at "|"), dword, dword-be,
//        qword, binary (hex pairs)
#include <optional>
#include <string>
#include <vector>

#include "sim_machine.hpp"

namespace sim {

// None when the words name none of the conditions above.
std::optional<ConditionResult> apply_check_condition(const std::vector<std::string>& words);
// What a new machine has of these from the start.
void apply_check_defaults();

} // namespace sim
