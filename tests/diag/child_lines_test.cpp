#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diag/child_lines.hpp"

namespace {

using aurvik::CheckRecord;
using aurvik::ChildOutput;
using aurvik::Finding;
using aurvik::GoodReport;
using aurvik::parse_child_finding;
using aurvik::take_child_line;

ChildOutput take(const std::vector<std::string>& lines) {
  ChildOutput out;
  for (const auto& l : lines)
    take_child_line(out, l);
  return out;
}

Finding finding(std::string id, std::string level, std::optional<std::string> fix,
                std::optional<std::string> detail, bool shadow = false) {
  return {std::move(id), std::move(level), std::move(fix), std::move(detail), shadow};
}

TEST(ChildLines, DoneLinesBecomeRecordsOrAreDropped) {
  const auto c01 = finding("c01", "warn", std::nullopt, "17000");
  struct Case {
    std::string line;
    std::optional<CheckRecord> record;
  } cases[] = {
      {"done c01 12 null", CheckRecord{"c01", 12, std::nullopt}},
      {"done c01 12", CheckRecord{"c01", 12, std::nullopt}},
      {"done c01 12 {not json", CheckRecord{"c01", 12, std::nullopt}},
      {"done c01 12 ", CheckRecord{"c01", 12, std::nullopt}},
      {R"(done c01 12 {"id":"c01","level":"warn","fix":null,"detail":"17000","shadow":false})",
       CheckRecord{"c01", 12, c01}},
      {R"(done c01 12   {"level":"warn","detail":"17000","id":"c01"}  )",
       CheckRecord{"c01", 12, c01}},
      {R"(done c01 0 ["c01","warn",null,"17000"])", CheckRecord{"c01", 0, c01}},
      {R"(done s50 3 ["s50","warn",null,"A B, C",true])",
       CheckRecord{"s50", 3, finding("s50", "warn", std::nullopt, "A B, C", true)}},
      {R"(done s42 1 {"id":"s42","level":"bad","fix":"setup","detail":null,"extra":[1]})",
       CheckRecord{"s42", 1, finding("s42", "bad", "setup", std::nullopt)}},
      // Unreadable findings: the line still counts, without one.
      {R"(done c01 1 {"id":"c01","level":"warn","id":"c01"})", CheckRecord{"c01", 1, std::nullopt}},
      {R"(done c01 1 {"id":"c01"})", CheckRecord{"c01", 1, std::nullopt}},
      {R"(done c01 1 {"id":"c01","level":3})", CheckRecord{"c01", 1, std::nullopt}},
      {R"(done c01 1 {"id":"c01","level":"warn","shadow":"yes"})",
       CheckRecord{"c01", 1, std::nullopt}},
      {R"(done c01 1 {"id":"c01","level":"warn"} x)", CheckRecord{"c01", 1, std::nullopt}},
      {R"(done c01 1 ["c01","warn",null])", CheckRecord{"c01", 1, std::nullopt}},
      {R"(done c01 1 ["c01","warn",null,null,false,1])", CheckRecord{"c01", 1, std::nullopt}},
      {"done c01 1 \xEF\xBB\xBF{\"id\":\"c01\",\"level\":\"warn\"}",
       CheckRecord{"c01", 1, std::nullopt}},
      // Times: letters 0, a plus sign allowed, the cap at 2^32 - 1, past 64 bits 0.
      {"done c01 abc null", CheckRecord{"c01", 0, std::nullopt}},
      {"done c01 +7 null", CheckRecord{"c01", 7, std::nullopt}},
      {"done c01 99999999999 null", CheckRecord{"c01", 4294967295u, std::nullopt}},
      {"done c01 18446744073709551616 null", CheckRecord{"c01", 0, std::nullopt}},
      {"done c01 -1 null", CheckRecord{"c01", 0, std::nullopt}},
      {"done c01", CheckRecord{"c01", 0, std::nullopt}},
      // Dropped: no table code, or a finding of another check.
      {"done", std::nullopt},
      {"done  12 null", std::nullopt},
      {"done C01 12 null", std::nullopt},
      {"done x99 12 null", std::nullopt},
      {R"(done c01 12 {"id":"c02","level":"warn"})", std::nullopt},
      {"Done c01 12 null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = take({c.line});
    if (c.record) {
      ASSERT_EQ(out.records.size(), 1u) << c.line;
      EXPECT_EQ(out.records[0], *c.record) << c.line;
    } else {
      EXPECT_TRUE(out.records.empty()) << c.line;
    }
  }
}

TEST(ChildLines, StartedCodeIsTheLastStartWithoutItsDone) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> started;
  } cases[] = {
      {{"start s50"}, "s50"},
      {{"start c03", "done c03 4 null"}, std::nullopt},
      {{"start c03", "start s50"}, "s50"},
      {{"start s50", "done x99 1 null"}, std::nullopt}, // a dropped done clears it too
      {{"start s50 and more"}, "s50"},
      {{"start s50", "start"}, std::nullopt},
      {{"start x99"}, "x99"}, // taken as given
      {{"start s50", "good {}", "bogus", ""}, "s50"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(take(c.lines).started, c.started) << testing::PrintToString(c.lines);
}

TEST(ChildLines, GoodLineKeepsTheLastReadableReport) {
  std::string many = R"(good {"d":[)";
  for (int i = 0; i < 70; ++i)
    many += (i ? "," : "") + std::string("\"d") + std::to_string(i) + "\"";
  many += R"(],"e":")" + std::string(40, 'v') + "\"}";
  struct Case {
    std::vector<std::string> lines;
    std::optional<GoodReport> good;
  } cases[] = {
      {{R"(good {"d":["a","b"],"e":"1.4.2"})"}, GoodReport{{"a", "b"}, "1.4.2"}},
      {{R"(good {"d":[],"e":null})"}, GoodReport{{}, std::nullopt}},
      {{R"(good good  {"d":["a"]})"}, GoodReport{{"a"}, std::nullopt}},
      {{R"(good {"d":"a","e":7})"}, GoodReport{{}, std::nullopt}},
      {{R"(good {"d":["a",1,null,"b"]})"}, GoodReport{{"a", "b"}, std::nullopt}},
      {{R"(good [1,2])"}, GoodReport{{}, std::nullopt}},
      {{R"(good {"d":["a"]})", "good {broken"}, GoodReport{{"a"}, std::nullopt}},
      {{R"(good {"d":["a"]})", R"(good {"d":["b"]})"}, GoodReport{{"b"}, std::nullopt}},
      {{R"(good {"d":["a"],"d":["b"]})"}, std::nullopt},
      {{"good"}, std::nullopt},
      // Engine versions are cut by characters, not bytes.
      {{"good {\"d\":[],\"e\":\"" + std::string(31, 'v') + "\xC3\xA9\xC3\xA9\"}"},
       GoodReport{{}, std::string(31, 'v') + "\xC3\xA9"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(take(c.lines).good, c.good) << testing::PrintToString(c.lines);

  const auto capped = take({many}).good;
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->devices.size(), aurvik::GOOD_DEVICES_MAX);
  EXPECT_EQ(capped->devices.back(), "d63");
  EXPECT_EQ(capped->engine, std::string(aurvik::GOOD_ENGINE_MAX_CHARS, 'v'));
}

TEST(ChildLines, OnlyAnExactEndEndsTheOutput) {
  for (const char* line : {"end", "end now"})
    EXPECT_TRUE(take({line}).ended) << line;
  for (const char* line : {"End", " end", "ending", ""})
    EXPECT_FALSE(take({line}).ended) << line;
}

TEST(ChildLines, NullIsNoFinding) {
  for (const char* text : {"null", " null ", "", "nul", "0", "\"c01\""})
    EXPECT_EQ(parse_child_finding(text), std::nullopt) << text;
}

} // namespace
