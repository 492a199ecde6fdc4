#include "tool_log.hpp"

#include "machine.hpp"
#include "platform/security.hpp"

namespace sim {

void log_tool_call(const std::string& tool, const std::vector<std::string>& args,
                   std::optional<int> exit_code) {
  json line = {
      {"tool", tool}, {"argv", args}, {"token", platform::token_name(platform::current_token())}};
  if (exit_code)
    line["exit"] = *exit_code;
  append_log("tools.log", line.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace sim
