#pragma once
// Runs with administrator rights: Windows PowerShell starts the program (or
// the engine's device picker) through the elevation prompt and hands back its
// exit code.
#include <cstdint>
#include <string>

#include "platform/result.hpp"

namespace aurvik {

// Success, or the text the interface receives.
using ElevatedStatus = platform::Status<std::string>;

// The PowerShell -Command text that starts `program` elevated with the
// argument text (left out when empty), waits for it and exits with its exit
// code. A refused prompt or a failed start exits 1, never 0.
std::string elevation_script(const std::string& program, const std::string& arguments);

// Runs PowerShell with the script, without a window, and waits for it:
// PowerShell's exit code, or the launch error's text.
platform::Result<uint32_t, std::string> run_powershell_script(const std::string& script);

// Every non-zero exit code is "cancelled or failed". Blocks until the
// elevated program has ended.
ElevatedStatus run_elevated(const std::string& program, const std::string& arguments);

// The set-up mode's exit code as the interface reads it: 0 success,
// 2 "no playback device", 3 "rolled back", 4 "blocked device", every other
// "cancelled or failed".
ElevatedStatus setup_result_from_exit_code(uint32_t code);

// The program itself, elevated, with "--setup-engine" / "--remove-engine".
ElevatedStatus setup_engine_elevated();
ElevatedStatus remove_engine_elevated();
// The engine's Configurator.exe, elevated, without arguments.
ElevatedStatus open_device_picker();

} // namespace aurvik
