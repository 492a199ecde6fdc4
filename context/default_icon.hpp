#pragma once
// The application's default window icon, decoded through the platform from
// the PNG compiled in from icons/32x32.png into unpremultiplied RGBA.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace context {

// The compiled-in icon, or none when it cannot be decoded.
std::optional<platform::shell::Icon> default_window_icon();

} // namespace context
