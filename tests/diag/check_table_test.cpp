#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/check_table.hpp"
#include "diag/finding.hpp"
#include "diag/process_names.hpp"

namespace {

using aurvik::CHECK_TABLE;

TEST(CheckTable, CodesInRunOrderWithTheirConfirmations) {
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"c01", 1}, {"c02", 1}, {"c03", 1}, {"c04", 1}, {"c07", 1}, {"c08", 2}, {"c13", 1},
      {"c18", 1}, {"c19", 2}, {"s42", 1}, {"s43", 1}, {"s45", 1}, {"s63", 1}, {"s57", 2},
      {"s58", 1}, {"s60", 1}, {"s62", 2}, {"s59", 1}, {"s47", 1}, {"s49", 1}, {"s50", 2},
      {"s51", 2}, {"s55", 2}, {"s56", 1}, {"s64", 2}, {"s65", 2}, {"s66", 1}, {"s67", 1}};
  ASSERT_EQ(CHECK_TABLE.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(CHECK_TABLE[i].code, expected[i].first) << i;
    EXPECT_EQ(CHECK_TABLE[i].confirmations, expected[i].second) << expected[i].first;
    EXPECT_NE(CHECK_TABLE[i].check, nullptr) << expected[i].first;
  }
}

TEST(CheckTable, CodesMatchByteForByte) {
  struct Case {
    std::string text;
    bool code;
  } cases[] = {
      {"c01", true},
      {"s67", true},
      {"s63", true},
      {"C01", false},
      {"S42", false},
      {"c1", false},
      {"s4", false},
      {"c05", false},
      {"s99", false},
      {"", false},
      {"c01 ", false},
      {" c01", false},
      {std::string("c01\0", 4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aurvik::is_check_code(c.text), c.code) << c.text;
    if (c.code) {
      EXPECT_EQ(aurvik::find_check(c.text)->code, c.text);
    }
  }
}

TEST(FindingJson, KeyOrderNullsAndEscaping) {
  using aurvik::make_finding;
  struct Case {
    aurvik::Finding finding;
    std::string json;
  } cases[] = {
      {make_finding("c08", "warn", std::nullopt, "312"),
       R"({"id":"c08","level":"warn","fix":null,"detail":"312","shadow":false})"},
      {make_finding("s42", "bad", "setup", std::nullopt),
       R"({"id":"s42","level":"bad","fix":"setup","detail":null,"shadow":false})"},
      {make_finding("c19", "info", std::nullopt, std::nullopt),
       R"({"id":"c19","level":"info","fix":null,"detail":null,"shadow":false})"},
      {aurvik::Finding{"s64", "warn", std::nullopt, std::nullopt, true},
       R"({"id":"s64","level":"warn","fix":null,"detail":null,"shadow":true})"},
      {make_finding("s67", "info", std::nullopt, "a\"b\\c"),
       R"({"id":"s67","level":"info","fix":null,"detail":"a\"b\\c","shadow":false})"},
      {make_finding("s67", "info", std::nullopt, "\n\t\x01\x1f/"),
       R"({"id":"s67","level":"info","fix":null,"detail":"\n\t\u0001\u001f/","shadow":false})"},
      {make_finding("s49", "info", std::nullopt, "Звук, Ärger"),
       R"({"id":"s49","level":"info","fix":null,"detail":"Звук, Ärger","shadow":false})"},
      // Bytes that are not UTF-8 never stop the writer.
      {make_finding("s67", "info", std::nullopt, "a\xFF"),
       "{\"id\":\"s67\",\"level\":\"info\",\"fix\":null,\"detail\":\"a\xEF\xBF\xBD\","
       "\"shadow\":false}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aurvik::finding_json(c.finding), c.json);
  EXPECT_FALSE(make_finding("c01", "warn", std::nullopt, "1").shadow);
}

TEST(ProcessNames, OnlyAsciiCapitalsAreLowered) {
  struct Case {
    std::string name;
    std::string key;
  } cases[] = {
      {"RustClient.exe", "rustclient.exe"},
      {"rustclient.exe", "rustclient.exe"},
      {"ÄQUALIZER.EXE", "Äqualizer.exe"},
      {"ПРОГРАММА.exe", "ПРОГРАММА.exe"},
      {std::string("App.exe\0junk", 12), "app.exe"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aurvik::process_name_key(c.name), c.key) << c.name;
}

} // namespace
