#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine_setup/registry_values.hpp"

namespace {

namespace reg = platform::reg;
using Bytes = std::vector<uint8_t>;

Bytes units(std::initializer_list<uint16_t> us) {
  Bytes b;
  for (uint16_t u : us) {
    b.push_back(uint8_t(u & 0xFF));
    b.push_back(uint8_t(u >> 8));
  }
  return b;
}

TEST(RegistryValues, TextRule) {
  struct Case {
    const char* what;
    reg::Value value;
    std::optional<std::string> text;
  };
  Bytes odd = units({'a', 'b'});
  odd.push_back('c'); // an odd last byte is dropped
  const Case cases[] = {
      {"REG_SZ with its zero", {reg::REG_SZ_TYPE, units({'H', 'i', 0})}, "Hi"},
      {"REG_SZ without a zero", {reg::REG_SZ_TYPE, units({'H', 'i'})}, "Hi"},
      {"REG_SZ with several zeros", {reg::REG_SZ_TYPE, units({'H', 0, 0, 0})}, "H"},
      {"REG_SZ keeps an inner zero",
       {reg::REG_SZ_TYPE, units({'a', 0, 'b', 0})},
       std::string("a\0b", 3)},
      {"REG_EXPAND_SZ is not expanded",
       {reg::REG_EXPAND_SZ_TYPE, units({'%', 'X', '%', 0})},
       "%X%"},
      {"REG_MULTI_SZ joins with line feeds",
       {reg::REG_MULTI_SZ_TYPE, units({'a', 0, 'b', 'c', 0, 0})},
       "a\nbc"},
      {"odd length", {reg::REG_SZ_TYPE, odd}, "ab"},
      {"unpaired surrogate", {reg::REG_SZ_TYPE, units({'x', 0xD800, 'y', 0})}, "x\xEF\xBF\xBDy"},
      {"surrogate pair", {reg::REG_SZ_TYPE, units({0xD83D, 0xDE00, 0})}, "\xF0\x9F\x98\x80"},
      {"empty REG_SZ", {reg::REG_SZ_TYPE, {}}, ""},
      {"REG_BINARY is no text", {reg::REG_BINARY_TYPE, units({'H', 'i', 0})}, std::nullopt},
      {"REG_DWORD is no text", {reg::REG_DWORD_TYPE, {1, 0, 0, 0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(aurvik::value_text(c.value), c.text);
  }
}

TEST(RegistryValues, NumberRule) {
  struct Case {
    const char* what;
    reg::Value value;
    std::optional<uint32_t> number;
  };
  const Case cases[] = {
      {"REG_DWORD little-endian", {reg::REG_DWORD_TYPE, {0x11, 0, 0, 0}}, 17},
      {"REG_DWORD_BIG_ENDIAN 00 00 00 01", {reg::REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 1}}, 1},
      {"REG_DWORD_BIG_ENDIAN order", {reg::REG_DWORD_BIG_ENDIAN_TYPE, {1, 2, 3, 4}}, 0x01020304},
      {"REG_DWORD of 2 bytes", {reg::REG_DWORD_TYPE, {1, 0}}, std::nullopt},
      {"REG_DWORD of 5 bytes", {reg::REG_DWORD_TYPE, {1, 0, 0, 0, 0}}, std::nullopt},
      {"REG_QWORD", {reg::REG_QWORD_TYPE, {1, 0, 0, 0, 0, 0, 0, 0}}, std::nullopt},
      {"REG_SZ holding the digit 1", {reg::REG_SZ_TYPE, units({'1', 0})}, std::nullopt},
      {"REG_BINARY of 4 bytes", {reg::REG_BINARY_TYPE, {1, 0, 0, 0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(aurvik::value_number(c.value), c.number);
  }
}

TEST(RegistryValues, LowerCaseForWordSearch) {
  // Only characters whose lower case is ASCII change what a search finds.
  EXPECT_EQ(aurvik::unicode_lower_for_ascii_search("VB-Audio \xE2\x84\xAArisp"), "vb-audio krisp");
  EXPECT_EQ(aurvik::unicode_lower_for_ascii_search("V\xC4\xB0RTUAL"), "vi\xCC\x87rtual");
  EXPECT_EQ(aurvik::unicode_lower_for_ascii_search("\xD0\x90udio"), "\xD0\x90udio");
}

} // namespace
