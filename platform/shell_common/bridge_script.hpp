#pragma once
// The page-side bridge script, over a shell's own transport.
#include <string>

namespace platform::shell::detail {

// The whole script: `transport` defines call(op, args) and feeds deliver().
std::string bridge_script_over(const std::string& transport);

} // namespace platform::shell::detail
