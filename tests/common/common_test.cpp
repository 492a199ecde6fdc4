#include <gtest/gtest.h>

#include "common/json_strict.hpp"
#include "common/time_text.hpp"
#include "platform/text.hpp"

namespace {

TEST(StrictJson, RefusesWhatTheDefaultParserAllows) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"a":1,"b":[1,2]})", true},
      {" {\"a\":1}\n\t ", true},
      {"\xEF\xBB\xBF{\"a\":1}", false},  // byte-order mark
      {R"({"a":1,"a":2})", false},       // duplicate member
      {R"({"x":{"a":1,"a":1}})", false}, // nested duplicate
      {R"([{"a":1},{"a":1}])", true},    // same name in sibling objects
      {R"({"a":1} x)", false},           // trailing bytes
      {R"({"a":1}{})", false},
      {"", false},
      {std::string("{\"a\":1}\0", 8), false},          // a NUL ends nothing
      {std::string("{\"a\":1}\0{\"b\":[", 14), false}, // ... whatever follows it
      {std::string("\0{\"a\":1}", 8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::parse_strict(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(common::parse_strict_ordered(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(StrictJson, NumberKinds) {
  auto j = *common::parse_strict(
      R"([1, -1, 1.0, 4294967295, 4294967296, 18446744073709551616, true, "1"])");
  EXPECT_EQ(common::as_u32(j[0]), 1u);
  EXPECT_FALSE(common::as_u32(j[1]));
  EXPECT_FALSE(common::as_u32(j[2])); // a fraction-shaped number is not an integer
  EXPECT_EQ(common::as_u32(j[3]), 4294967295u);
  EXPECT_FALSE(common::as_u32(j[4]));
  EXPECT_EQ(common::as_u64(j[4]), 4294967296u);
  EXPECT_FALSE(common::as_u64(j[5])); // too wide: parsed as a float
  EXPECT_FALSE(common::as_u64(j[6]));
  EXPECT_FALSE(common::as_u64(j[7]));
  EXPECT_EQ(common::as_i64(j[1]), -1);
}

TEST(StrictJson, DumpReplacesInvalidUtf8) {
  common::json j = std::string("a\xFF"
                               "b");
  EXPECT_EQ(common::dump_compact(j), "\"a\xEF\xBF\xBD"
                                     "b\"");
}

TEST(DayText, UtcCalendarDate) {
  EXPECT_EQ(common::utc_day(0), "1970-01-01");
  EXPECT_EQ(common::utc_day(86399), "1970-01-01");
  EXPECT_EQ(common::utc_day(86400), "1970-01-02");
  EXPECT_EQ(common::utc_day(951782400), "2000-02-29");
  EXPECT_EQ(common::utc_day(1798761599), "2026-12-31");
  EXPECT_EQ(common::utc_day(1798761600), "2027-01-01");
}

TEST(Utf16, RoundTripAndLossyDecoding) {
  const std::string s = "Динамики (Realtek) \xF0\x9F\x8E\xA7";
  EXPECT_EQ(platform::utf16_to_utf8(platform::utf8_to_utf16(s)), s);
  auto bytes = platform::utf16le_bytes("Hi");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'H', 0, 'i', 0, 0, 0}));
  EXPECT_EQ(platform::utf16le_text(bytes), "Hi");
  EXPECT_EQ(platform::utf16le_text({'H', 0, 'i', 0}), "Hi"); // no terminator
  const char16_t stray[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(platform::utf16_to_utf8(stray, 3), "a\xEF\xBF\xBD"
                                               "b");
}

} // namespace
