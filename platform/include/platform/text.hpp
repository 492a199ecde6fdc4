#pragma once
// UTF-8 / UTF-16 conversions as Windows texts need them. Decoding is lossy in
// the system's way: a stray surrogate or an invalid byte becomes U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::u16string utf8_to_utf16(const std::string& utf8);
std::string utf16_to_utf8(const std::u16string& utf16);
std::string utf16_to_utf8(const char16_t* units, size_t count);

// Registry string bytes: UTF-16LE with a terminating zero unit (or without).
std::vector<uint8_t> utf16le_bytes(const std::string& utf8, bool terminator = true);
// The units of UTF-16LE bytes up to the first zero unit (an odd last byte is dropped).
std::string utf16le_text(const std::vector<uint8_t>& data);

// Appends the code point as UTF-8.
void append_utf8(std::string& out, uint32_t code_point);

// ASCII-only case mapping (no locale): what Windows names compare with for
// the ASCII letters.
std::string ascii_lower(std::string text);
std::string ascii_upper(std::string text);
// The two texts are equal but for the case of ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);

// Valid UTF-8 of the text, invalid sequences replaced by U+FFFD.
std::string sanitize_utf8(const std::string& text);

} // namespace platform
