#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "diag/stored.hpp"

namespace {

using aurvik::parse_stored;
using aurvik::Stored;
using aurvik::stored_json;

using Members = std::vector<std::pair<std::string, std::string>>;

// Every member set, in declared order.
Members full_members() {
  return {{"day", R"("2026-03-14")"},
          {"counts", R"({"s42":[1,2,3]})"},
          {"pending", R"([["2026-03-13",{"c01":[0,1,0]}]])"},
          {"crashes", "[1773400000]"},
          {"good", R"(["{0.0.0.00000000}.{a}"])"},
          {"good_engine", R"("1.4.2")"},
          {"strikes", R"({"c08":1})"},
          {"off_until", R"({"s50":1774094400})"},
          {"flags_off", R"(["s49"])"},
          {"flags_live", R"(["s64"])"},
          {"flags_at", "1773480000"}};
}

std::string object_text(const Members& m) {
  std::string out = "{";
  for (const auto& [name, value] : m) {
    if (out.size() > 1)
      out += ",";
    out += "\"" + name + "\":" + value;
  }
  return out + "}";
}

std::string with(const std::string& name, const std::string& value) {
  Members m = full_members();
  for (auto& [n, v] : m)
    if (n == name)
      v = value;
  return object_text(m);
}

std::string without(const std::string& name) {
  Members m;
  for (auto& e : full_members())
    if (e.first != name)
      m.push_back(e);
  return object_text(m);
}

std::string twice(const std::string& name) {
  Members m = full_members();
  for (auto& e : full_members())
    if (e.first == name)
      m.push_back(e);
  return object_text(m);
}

Stored full_stored() {
  Stored s;
  s.day = "2026-03-14";
  s.counts = {{"s42", {1, 2, 3}}};
  s.pending = {{"2026-03-13", {{"c01", {0, 1, 0}}}}};
  s.crashes = {1773400000};
  s.good = {"{0.0.0.00000000}.{a}"};
  s.good_engine = "1.4.2";
  s.strikes = {{"c08", 1}};
  s.off_until = {{"s50", 1774094400}};
  s.flags_off = {"s49"};
  s.flags_live = {"s64"};
  s.flags_at = 1773480000;
  return s;
}

TEST(ParseStored, RefusesEverythingThatIsNotExactlyTheRecord) {
  const std::string full = object_text(full_members());
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"no day", without("day")},
      {"no counts", without("counts")},
      {"no pending", without("pending")},
      {"no crashes", without("crashes")},
      {"day twice", twice("day")},
      {"good twice", twice("good")},
      {"flags_at twice", twice("flags_at")},
      {"null day", with("day", "null")},
      {"null counts", with("counts", "null")},
      {"null pending", with("pending", "null")},
      {"null crashes", with("crashes", "null")},
      {"null good", with("good", "null")},
      {"null strikes", with("strikes", "null")},
      {"null off_until", with("off_until", "null")},
      {"null flags_off", with("flags_off", "null")},
      {"null flags_live", with("flags_live", "null")},
      {"null flags_at", with("flags_at", "null")},
      {"null counts value", with("counts", R"({"s42":null})")},
      {"null crash", with("crashes", "[null]")},
      {"null good element", with("good", "[null]")},
      {"negative crash", with("crashes", "[-1]")},
      {"negative counter", with("counts", R"({"s42":[-1,0,0]})")},
      {"negative flags_at", with("flags_at", "-1")},
      {"negative off_until", with("off_until", R"({"s50":-5})")},
      {"fractional crash", with("crashes", "[1.5]")},
      {"integral float counter", with("counts", R"({"s42":[1.0,0,0]})")},
      {"exponent flags_at", with("flags_at", "1e3")},
      {"counter past 32 bits", with("counts", R"({"s42":[4294967296,0,0]})")},
      {"strike past 8 bits", with("strikes", R"({"c08":256})")},
      {"crash past 64 bits", with("crashes", "[18446744073709551616]")},
      {"two counters", with("counts", R"({"s42":[1,2]})")},
      {"four counters", with("counts", R"({"s42":[1,2,3,4]})")},
      {"counts as object", with("counts", R"({"s42":{"a":1,"b":2,"c":3}})")},
      {"pending day only", with("pending", R"([["2026-03-13"]])")},
      {"pending three elements", with("pending", R"([["2026-03-13",{},1]])")},
      {"pending day a number", with("pending", R"([[1,{}]])")},
      {"pending counts an array", with("pending", R"([["2026-03-13",[]]])")},
      {"good of numbers", with("good", "[1]")},
      {"good_engine a number", with("good_engine", "142")},
      {"day a number", with("day", "20260314")},
      {"flags_at a text", with("flags_at", R"("1")")},
      {"trailing text", full + "x"},
      {"second value", full + "{}"},
      {"byte-order mark", "\xEF\xBB\xBF" + full},
      {"bytes after a NUL", full + std::string(1, '\0') + "{}"},
      {"bytes that are not UTF-8", with("day", "\"\xFF\xFE\"")},
      {"lone surrogate escape", with("day", R"("\ud800")")},
      {"empty text", ""},
      {"a number", "1"},
      {"null", "null"},
      {"array of three", R"(["",{},[]])"},
      {"array of twelve", R"(["",{},[],[],[],null,{},{},[],[],0,0])"},
      {"array with null good", R"(["",{},[],[],null])"},
      {"cut short", full.substr(0, full.size() - 1)},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(parse_stored(c.text).ok()) << c.why << ": " << c.text;
}

TEST(ParseStored, AcceptsTheRecordAndItsLenientForms) {
  Stored full = full_stored();
  Stored empty;
  Stored later_wins = full;
  later_wins.counts = {{"s42", {7, 8, 9}}};
  Stored max = empty;
  max.counts = {{"c01", {4294967295u, 0, 0}}};
  max.strikes = {{"c08", 255}};
  max.crashes = {18446744073709551615ull};
  Stored later_wins_empty = empty;
  later_wins_empty.counts = {{"s42", {7, 8, 9}}};
  Stored no_engine = full;
  no_engine.good_engine.reset();
  Stored part_array = empty;
  part_array.day = "d";
  part_array.good = {"x"};
  part_array.good_engine = "1.4";

  struct Case {
    const char* why;
    std::string text;
    Stored expected;
  } cases[] = {
      {"every member", object_text(full_members()), full},
      {"only the required members", R"({"day":"","counts":{},"pending":[],"crashes":[]})", empty},
      {"white space around and inside",
       " \t\r\n{ \"day\" : \"\", \"counts\":{}, \"pending\":[ ],"
       "\"crashes\":[]}\n",
       empty},
      {"members in another order", R"({"crashes":[],"pending":[],"counts":{},"day":""})", empty},
      {"unknown members skipped, also twice",
       R"({"x":1,"day":"","counts":{},"pending":[],"crashes":[],"x":{"y":null}})", empty},
      {"a repeated code inside counts: the later wins",
       with("counts", R"({"s42":[1,2,3],"s42":[7,8,9]})"), later_wins},
      {"a repeated code inside a pending day: the later wins",
       with("pending", R"([["2026-03-13",{"c01":[5,5,5],"c01":[0,1,0]}]])"), full},
      {"array form, a repeated code: the later wins", R"(["",{"s42":[1,2,3],"s42":[7,8,9]},[],[]])",
       later_wins_empty},
      {"widest values",
       R"({"day":"","counts":{"c01":[4294967295,0,0]},"pending":[],)"
       R"("crashes":[18446744073709551615],"strikes":{"c08":255}})",
       max},
      {"good_engine null", with("good_engine", "null"), no_engine},
      {"array form, required only", R"(["",{},[],[]])", empty},
      {"array form, part of the rest", R"(["d",{},[],[],["x"],"1.4"])", part_array},
      {"array form, all",
       R"(["2026-03-14",{"s42":[1,2,3]},[["2026-03-13",{"c01":[0,1,0]}]],)"
       R"([1773400000],["{0.0.0.00000000}.{a}"],"1.4.2",{"c08":1},)"
       R"({"s50":1774094400},["s49"],["s64"],1773480000])",
       full},
  };
  for (const auto& c : cases) {
    auto parsed = parse_stored(c.text);
    ASSERT_TRUE(parsed.ok()) << c.why << ": " << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.why;
  }
}

TEST(StoredJson, EmptyRecordByteForByte) {
  EXPECT_EQ(stored_json(Stored{}),
            R"({"day":"","counts":{},"pending":[],"crashes":[],"good":[],"good_engine":null,)"
            R"("strikes":{},"off_until":{},"flags_off":[],"flags_live":[],"flags_at":0})");
}

TEST(StoredJson, FullRecordInMemberOrderAndBack) {
  const std::string text = stored_json(full_stored());
  EXPECT_EQ(text, object_text(full_members()));
  EXPECT_EQ(*parse_stored(text), full_stored());
}

TEST(StoredJson, EscapesTextsAndKeepsUtf8) {
  Stored s;
  s.day = "a\"b\\c\n\x01";
  s.good = {"ключ"};
  const std::string text = stored_json(s);
  EXPECT_NE(text.find(R"("day":"a\"b\\c\n\u0001")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("good":["ключ"])"), std::string::npos) << text;
  EXPECT_EQ(*parse_stored(text), s);
}

} // namespace
