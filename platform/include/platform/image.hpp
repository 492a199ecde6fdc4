#pragma once
// Decoding a PNG picture into rows of red-green-blue-alpha bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace platform {

// The picture of the bytes, not premultiplied (a picture without alpha comes
// out opaque); an image without colour (a one-bit mask) is refused with
// "monochrome icons are not supported", anything unreadable with the
// decoder's own text.
Result<shell::Icon, std::string> decode_png(const uint8_t* png, size_t size);

// Windows: the executable's own icon resource with that id, at the system's
// icon size, as the same kind of picture; "monochrome icons are not
// supported" for an icon without colour.
Result<shell::Icon, std::string> executable_icon(int resource_id);

} // namespace platform
