#pragma once
// Bytes as lower-case hexadecimal text and back, as the program's ids, keys
// and digests are written.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Two lower-case digits per byte.
std::string hex_lower(std::span<const uint8_t> bytes);
// Exactly `size` bytes from 2 x size hexadecimal digits of either case; none
// for any other length or character.
std::optional<std::vector<uint8_t>> hex_bytes(std::string_view text, size_t size);

} // namespace common
