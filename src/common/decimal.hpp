#pragma once
// Unsigned decimal numbers as the program's command lines and pipes carry
// them: an optional leading "+", then one or more digits 0-9, nothing else.
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// None for an empty text, a sign alone, any other character, or a value that
// does not fit in 64 bits.
std::optional<uint64_t> parse_u64_decimal(std::string_view text);

} // namespace common
