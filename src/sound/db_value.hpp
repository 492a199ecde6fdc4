#pragma once
// Decibel numbers as the engine configuration text writes them: "3.5",
// "-6 dB", "3,5dB". Independent of the process's locale.
#include <optional>
#include <string_view>

namespace aurvik {

// Trims, drops every trailing "dB", trims again, reads a decimal comma as a
// point, then reads the whole rest as one decimal number (optional sign,
// digits with an optional point, optional exponent, or a spelling of infinity
// or not-a-number). Anything else gives no number.
std::optional<float> parse_db_value(std::string_view text);

} // namespace aurvik
