#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "sound/db_value.hpp"

namespace {

using aurvik::parse_db_value;

struct DbCase {
  std::string text;
  std::optional<float> value; // none: no number; NaN: not-a-number
};

TEST(ParseDbValue, SpellingsAndRefusals) {
  const float inf = INFINITY;
  const DbCase cases[] = {
      {"3.5", 3.5f},
      {" -6 dB", -6.0f},
      {"-6dB", -6.0f},
      {"3,5", 3.5f}, // a decimal comma reads as a point
      {"3,5dB", 3.5f},
      {"+2", 2.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1e1", 10.0f},
      {"1E+1 dB", 10.0f},
      {"2.5e-1", 0.25f},
      {"20dBdB", 20.0f},                 // every trailing "dB" goes
      {"\xC2\xA0-3\xE3\x80\x80", -3.0f}, // no-break and ideographic spaces are white space
      {"1e40", inf},                     // too large for a float
      {"-1e40", -inf},
      {"1e-60", 0.0f}, // too small: zero
      {"0.0000000000000000000000000000000000000000000000000000001", 0.0f},
      {"inf", inf},
      {"-Infinity", -inf},
      {"NaN", NAN},
      {"-nan dB", NAN},
      {"", std::nullopt},
      {"dB", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1 2", std::nullopt},     // a blank inside the number
      {"1 dB dB", std::nullopt}, // only a directly trailing "dB" goes each time
      {"3db", std::nullopt},     // the suffix is case-sensitive
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1,000.5", std::nullopt}, // two points after the comma turns into one
      {"++1", std::nullopt},
      {"loud", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    auto got = parse_db_value(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (!c.value)
      continue;
    if (std::isnan(*c.value))
      EXPECT_TRUE(std::isnan(*got));
    else
      EXPECT_EQ(*got, *c.value);
  }
}

TEST(ParseDbValue, RoundsToTheNearestFloat) {
  // 20.0000001 is 20 as a float, so the range check accepts it as 20.
  EXPECT_EQ(parse_db_value("20.0000001"), 20.0f);
  EXPECT_EQ(parse_db_value("-48.000001"), -48.000001f);
}

} // namespace
