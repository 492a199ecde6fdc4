#pragma once
// The page-side bridge script, over a shell's own transport.
#include <string>

namespace platform::shell::detail {

// The whole script: `transport` defines send(text), which posts one call's
// message and answers with a promise of its value, and feeds deliver().
std::string bridge_script_over(const std::string& transport);

} // namespace platform::shell::detail
