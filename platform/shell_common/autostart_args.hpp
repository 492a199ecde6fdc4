#pragma once
// The launch arguments of the start-with-system entry, kept from the builder
// by whichever shell is built.
#include <optional>
#include <string>
#include <vector>

namespace platform::shell::detail {
void set_autostart_args(std::optional<std::vector<std::string>> args);
} // namespace platform::shell::detail
