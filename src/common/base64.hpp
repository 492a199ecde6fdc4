#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aurvik {

std::string base64_encode(std::span<const uint8_t> bytes);
// None unless the text is padded standard Base64 without white space.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

} // namespace aurvik
