#include "sound/db_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/ascii.hpp"
#include "common/unicode_space.hpp"

namespace aurvik {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent E of a well-formed unsigned number text, as in
// d.ddd x 10^E (saturating); none when every digit is zero.
std::optional<long long> decimal_order(std::string_view s) {
  long long int_digits = 0, index = 0, first_nonzero = -1;
  bool seen_point = false;
  size_t i = 0;
  for (; i < s.size() && (is_digit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point)
      ++int_digits;
    if (first_nonzero < 0 && s[i] != '0')
      first_nonzero = index;
    ++index;
  }
  if (first_nonzero < 0)
    return std::nullopt;
  long long exponent = 0;
  if (i < s.size()) { // 'e' or 'E', then digits with an optional sign
    ++i;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-')
      negative = s[i++] == '-';
    for (; i < s.size(); ++i)
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
    if (negative)
      exponent = -exponent;
  }
  return int_digits - 1 - first_nonzero + exponent;
}

// Checks the grammar: digits with an optional point (at least one digit),
// then an optional exponent with at least one digit.
bool well_formed(std::string_view s) {
  size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++digits;
  }
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++exp_digits;
    if (exp_digits == 0)
      return false;
  }
  return i == s.size();
}

std::optional<float> parse_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (common::ascii_iequals(s, "inf") || common::ascii_iequals(s, "infinity"))
    return sign * std::numeric_limits<float>::infinity();
  if (common::ascii_iequals(s, "nan"))
    return std::numeric_limits<float>::quiet_NaN();
  if (!well_formed(s))
    return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc() && end == s.data() + s.size())
    return sign * value;
  if (ec != std::errc::result_out_of_range)
    return std::nullopt;
  // Too large for a float reads as infinity, too small as zero.
  auto order = decimal_order(s);
  if (order && *order > 0)
    return sign * std::numeric_limits<float>::infinity();
  return sign * 0.0f;
}

} // namespace

std::optional<float> parse_db_value(std::string_view text) {
  std::string_view t = common::trim_unicode_space(text);
  while (t.ends_with("dB"))
    t.remove_suffix(2);
  t = common::trim_unicode_space(t);
  std::string number(t);
  for (char& c : number)
    if (c == ',')
      c = '.';
  return parse_decimal(number);
}

} // namespace aurvik
