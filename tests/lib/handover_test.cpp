#include <gtest/gtest.h>

#include "single_instance.hpp"

namespace {

using platform::gtk::handover_message;
using platform::gtk::parse_handover;

TEST(SingleInstance, HandOverMessages) {
  const std::string line = handover_message({"aurvik", "--hidden", "ä \"q\""}, "/home/p");
  ASSERT_EQ(line.back(), '\n');
  auto h = parse_handover(line.substr(0, line.size() - 1));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->args, (std::vector<std::string>{"aurvik", "--hidden", "ä \"q\""}));
  EXPECT_EQ(h->cwd, "/home/p");
}

TEST(SingleInstance, MalformedHandOversAreIgnored) {
  for (const char *bad : {"", "not json", "[]", "null", R"({"args": ["a"]})", R"({"cwd": "/"})",
                          R"({"args": "a", "cwd": "/"})", R"({"args": [1], "cwd": "/"})",
                          R"({"args": ["a", null], "cwd": "/"})", R"({"args": [], "cwd": 7})",
                          R"({"args": [], "cwd": "/"} trailing)"})
    EXPECT_FALSE(parse_handover(bad)) << bad;
}

} // namespace
