#pragma once
// The application's default window icon, decoded from the PNG compiled in
// from icons/32x32.png into unpremultiplied RGBA.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace context {

// The icon of the bytes; an image without colour (a one-bit mask) is refused
// with "monochrome icons are not supported".
platform::Result<platform::shell::Icon, std::string> decode_icon(const uint8_t *png, size_t size);
// The compiled-in icon, or none when it cannot be decoded.
std::optional<platform::shell::Icon> default_window_icon();

} // namespace context
