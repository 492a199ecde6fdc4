#pragma once
// White space as Unicode defines it (the White_Space property), for the texts
// the program checks: a no-break space or an ideographic space around a number
// is white space like a blank.
#include <cstddef>
#include <string_view>
#include <vector>

namespace common {

bool is_unicode_space(char32_t c);
// Decodes the UTF-8 sequence at text[i] into c and returns its length; an
// invalid sequence is one byte long and decodes to no character (U+FFFF).
size_t decode_utf8_at(std::string_view text, size_t i, char32_t& c);
// The text without white space at either end. Bytes that are not valid UTF-8
// count as non-space.
std::string_view trim_unicode_space(std::string_view text);
// The non-empty words between runs of white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

} // namespace common
