#pragma once
// The SHA-256 check of an installer before it runs: the engine's, shipped
// beside the program, and the program's own update, downloaded.
#include <string>
#include <string_view>

namespace common {

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// Whether the bytes' SHA-256 is `expected`: 64 hexadecimal digits, letters in
// either case. Any other text matches nothing.
bool sha256_matches(std::string_view bytes, std::string_view expected);

} // namespace common
