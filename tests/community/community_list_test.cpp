// The community preset list: the document's rules, the cleaning of names and
// gains, the limits, and the fetch through curl.exe from the local peer.
#include <gtest/gtest.h>

#include "common/web_host.hpp"
#include "community/community_list.hpp"
#include "network_fixture.hpp"

using nlohmann::json;
using nlohmann::ordered_json;

namespace aurvik {
namespace {

std::string preset(const std::string& name, const std::string& gains,
                   const std::string& extra = "") {
  return "{\"name\":" + json(name).dump() + extra + ",\"gains\":" + gains + "}";
}
std::string doc(const std::vector<std::string>& presets) {
  std::string out = "{\"presets\":[";
  for (size_t i = 0; i < presets.size(); ++i)
    out += (i ? "," : "") + presets[i];
  return out + "]}";
}
const std::string TEN = "[1,2,3,4,5,6,7,8,9,10]";

std::vector<std::string> names(const std::vector<CommunityPreset>& presets) {
  std::vector<std::string> out;
  out.reserve(presets.size());
  for (const auto& p : presets)
    out.push_back(p.name);
  return out;
}

TEST(CommunityListRules, CleanText) {
  const std::pair<std::string, std::string> cases[] = {
      {"\tBass\nBoost  ", "BassBoost"},
      {"   ", ""},
      {std::string(40, 'x'), std::string(32, 'x')},
      {std::string(31, 'x') + "  yz", std::string(31, 'x')},
      {"\xC2\x85"
       "Caf\xC3\xA9\x7F",
       "Caf\xC3\xA9"},
      {"\xE3\x80\x80\xD0\x91\xD0\xB0\xD1\x81", "\xD0\x91\xD0\xB0\xD1\x81"},
      {std::string(40, '\x01') + "ok", "ok"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(clean_text(in), want) << in;
}

TEST(CommunityListRules, GainsAreClampedAndRoundedToHalves) {
  const std::pair<double, std::string> cases[] = {
      {30, "24.0"},    {-30, "-24.0"}, {1.26, "1.5"}, {1.24, "1.0"},  {0.25, "0.5"},
      {-0.25, "-0.5"}, {-0.1, "-0.0"}, {0, "0.0"},    {23.9, "24.0"}, {-0.75, "-1.0"},
  };
  for (const auto& [gain, want] : cases)
    EXPECT_EQ(json(normalise_gain(gain)).dump(), want) << gain;
}

TEST(CommunityListRules, DocumentRules) {
  struct Case {
    const char* what;
    std::string document;
    std::vector<std::string> want;
  };
  std::vector<std::string> forty;
  std::vector<std::string> first30;
  for (int i = 0; i < 40; ++i) {
    forty.push_back(preset("p" + std::to_string(i), TEN));
    if (i < 30)
      first30.push_back("p" + std::to_string(i));
  }
  const Case cases[] = {
      {"wrong gain counts are skipped",
       doc({preset("a", TEN), preset("nine", "[1,2,3,4,5,6,7,8,9]"),
            preset("eleven", "[1,2,3,4,5,6,7,8,9,10,11]"), preset("b", TEN)}),
       {"a", "b"}},
      {"a gain written as text fails the document",
       doc({preset("a", TEN), preset("b", "[1,2,3,4,5,6,7,8,9,\"10\"]")}),
       {}},
      {"a null gain fails the document", doc({preset("a", "[1,2,3,4,5,6,7,8,9,null]")}), {}},
      {"a name that is a number fails the document",
       "{\"presets\":[{\"name\":1,\"gains\":" + TEN + "}]}",
       {}},
      {"a missing name fails the document", "{\"presets\":[{\"gains\":" + TEN + "}]}", {}},
      {"a blank name is skipped", doc({preset("   ", TEN), preset("ok", TEN)}), {"ok"}},
      {"a gain beyond any float fails the document",
       doc({preset("a", "[1e999,2,3,4,5,6,7,8,9,10]"), preset("b", TEN)}),
       {}},
      {"forty give the first thirty", doc(forty), first30},
      {"empty list", doc({}), {}},
      {"further members are read normally",
       "{\"v\":2,\"presets\":[" + preset("a", TEN, ",\"author\":\"me\",\"likes\":[1]") + "]}",
       {"a"}},
      {"a member twice", "{\"presets\":[],\"presets\":[" + preset("a", TEN) + "]}", {}},
      {"a byte-order mark", "\xEF\xBB\xBF" + doc({preset("a", TEN)}), {}},
      {"trailing text", doc({preset("a", TEN)}) + " x", {}},
      {"array forms", "[[[\"a\",\"\"," + TEN + "],[\"b\",\"me\"," + TEN + "]]]", {"a", "b"}},
      {"array preset without an author", "[[[\"a\"," + TEN + "]]]", {}},
      {"presets not an array", "{\"presets\":{}}", {}},
      {"not JSON", "<html>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names(parse_community(c.document)), c.want);
  }
}

TEST(CommunityListRules, ReplyShape) {
  auto presets =
      parse_community(doc({preset("\tBass\nBoost  ", "[30,-30,1.26,1.24,0.25,-0.25,-0.1,0,2,3]")}));
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(community_preset_json(presets[0]).dump(),
            "{\"name\":\"BassBoost\",\"author\":\"\",\"gains\":"
            "[24.0,-24.0,1.5,1.0,0.5,-0.5,-0.0,0.0,2.0,3.0]}");
}

class CommunityFetchTest : public reporttest::NetworkTest {
protected:
  void SetUp() override {
    NetworkTest::SetUp();
    set_web_host_for_tests(WebHost{peer.base_url(), peer.base_url() + "/installer", ""});
  }
  void TearDown() override {
    set_web_host_for_tests(std::nullopt);
    NetworkTest::TearDown();
  }
};

TEST_F(CommunityFetchTest, FetchesTheDocumentWithTheLimits) {
  peer.answer_path("/aurvik/community.json", 200,
                   doc({preset("a", TEN, ",\"author\":\" me \""), preset("b", TEN)}));
  EXPECT_EQ(
      community_list().dump(),
      "[{\"name\":\"a\",\"author\":\"me\",\"gains\":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0]},"
      "{\"name\":\"b\",\"author\":\"\",\"gains\":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0]}]");
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
}

TEST_F(CommunityFetchTest, AnyFailureGivesAnEmptyList) {
  // A valid document padded past 65536 bytes with white space.
  std::string big = doc({preset("a", TEN)});
  big.resize(COMMUNITY_MAX_BYTES + 1, ' ');
  std::string at_limit = doc({preset("a", TEN)});
  at_limit.resize(COMMUNITY_MAX_BYTES, ' ');
  struct Case {
    const char* what;
    int status;
    std::string body;
    const char* mode;
    size_t want;
  };
  const Case cases[] = {
      {"at the limit", 200, at_limit, "reply", 1},
      {"at the limit, chunked", 200, at_limit, "chunked", 1},
      {"HTTP error", 404, doc({preset("a", TEN)}), "reply", 0},
      {"one byte over", 200, big, "reply", 0},
      {"one byte over, chunked", 200, big, "chunked", 0},
      {"garbage", 200, "", "garbage", 0},
      {"closed", 200, "", "close", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.answer_path("/aurvik/community.json", c.status, c.body, c.mode);
    EXPECT_EQ(fetch_community().size(), c.want);
  }
}

TEST_F(CommunityFetchTest, OnlyHttpsIsFetched) {
  set_web_host_for_tests(WebHost{"http://127.0.0.1:1", "", ""});
  EXPECT_EQ(community_list(), ordered_json::array());
  EXPECT_TRUE(peer.requests().empty());
}

} // namespace
} // namespace aurvik
