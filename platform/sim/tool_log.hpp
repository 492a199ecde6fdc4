#pragma once
// log/tools.log: one JSON line per call of a stand-in tool, so tests can see
// what the program ran and as whom.
#include <optional>
#include <string>
#include <vector>

namespace sim {

// {"argv": [...], "exit": code (when known), "token": "user", "tool": "curl.exe"}
void log_tool_call(const std::string& tool, const std::vector<std::string>& args,
                   std::optional<int> exit_code = std::nullopt);

} // namespace sim
