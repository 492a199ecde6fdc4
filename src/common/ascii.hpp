#pragma once
// ASCII-only case folding, with no locale: A to Z and a to z change, every
// other byte (UTF-8 ones among them) is left alone. It is how Windows compares
// the ASCII letters of names, ids and switches, and how the program compares
// its own words and digests; the one rule lives in platform/text.hpp.
#include <string>
#include <string_view>

namespace common {

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Same length and the same bytes once both are lower-cased.
bool ascii_iequals(std::string_view a, std::string_view b);

} // namespace common
