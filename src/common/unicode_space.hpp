#pragma once
// White space as Unicode defines it (the White_Space property), for the texts
// the program checks: a no-break space or an ideographic space around a number
// is white space like a blank.
#include <string_view>
#include <vector>

namespace common {

bool is_unicode_space(char32_t c);
// The text without white space at either end. Bytes that are not valid UTF-8
// count as non-space.
std::string_view trim_unicode_space(std::string_view text);
// The non-empty words between runs of white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

} // namespace common
