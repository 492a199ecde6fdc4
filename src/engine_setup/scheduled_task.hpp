#pragma once
// Running System32's schtasks.exe on the program's repair task.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_setup/repair_task.hpp"

namespace aurvik {

// Runs schtasks.exe hidden with the arguments, its output read and dropped;
// its exit code, or none when it could not be started or did not end.
std::optional<uint32_t> run_schtasks(const std::vector<std::string>& args);

} // namespace aurvik
