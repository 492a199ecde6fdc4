// The alive beacon against the local HTTPS peer: its schedule on the manual
// clock, and the switch and install id it needs.
#include <gtest/gtest.h>

#include "network_fixture.hpp"
#include "ping/beacons.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

class AliveBeaconTest : public reporttest::NetworkTest {
protected:
  std::string beacon(int64_t t) {
    return std::string("{\"k\":\"alive\",\"id\":\"") + ID +
           "\",\"ver\":\"1.8.0\",\"t\":" + std::to_string(t) + "}";
  }
};

TEST_F(AliveBeaconTest, FirstAfter45SecondsThenEvery300) {
  write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  peer.answer(204);
  alive_beacon_passes(app, 3);
  EXPECT_EQ(opened("/aurvik/alive"),
            (std::vector<std::string>{beacon(NOW + 45), beacon(NOW + 345), beacon(NOW + 645)}));
  for (const auto& r : peer.requests())
    EXPECT_EQ(r["headers"]["content-type"], "application/json");
}

TEST_F(AliveBeaconTest, SentOnlyWithTheSwitchOnAndAnId) {
  struct Case {
    const char* what;
    bool on;
    const char* install;
    bool sent;
  };
  const std::string valid = std::string("{\"id\":\"") + ID + "\",\"sent\":false}";
  const Case cases[] = {
      {"switch off", false, valid.c_str(), false},
      {"no install.json", true, nullptr, false},
      {"an id of 35 bytes", true, "{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950\"}", false},
      {"switch on with an id", true, valid.c_str(), true},
  };
  peer.answer(204);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state->on = c.on;
    fs::remove(reporttest::data_path("install.json"));
    if (c.install)
      write("install.json", c.install);
    const size_t before = peer.requests().size();
    EXPECT_EQ(alive_beacon_pass(app), c.sent);
    EXPECT_EQ(peer.requests().size(), before + (c.sent ? 1 : 0));
  }
}

// The beacon asks curl for HTTPS only, as every other request does: a
// service address or a redirect to plain HTTP must not carry the install id.
TEST_F(AliveBeaconTest, BeaconGoesOverHttpsOnly) {
  write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  peer.answer(204);
  ASSERT_TRUE(alive_beacon_pass(app));
  const auto calls = testsupport::tool_calls("curl.exe");
  ASSERT_EQ(calls.size(), 1u);
  auto args = calls[0]["argv"].get<std::vector<std::string>>();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back().substr(args.back().size() - 13), "/aurvik/alive");
  args.pop_back();
  EXPECT_EQ(args,
            (std::vector<std::string>{"-sS", "-m", "20", "--proto", "=https", "-o", "NUL", "-w",
                                      "%{http_code}", "-X", "POST", "-H",
                                      "Content-Type: application/json", "--data-binary", "@-"}));
}

TEST_F(AliveBeaconTest, FailedBeaconIsSkippedAndTheNextFollows) {
  write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  peer.answer(500, "", "garbage");
  alive_beacon_passes(app, 2);
  EXPECT_EQ(opened("/aurvik/alive"),
            (std::vector<std::string>{beacon(NOW + 45), beacon(NOW + 345)}));
}

} // namespace
} // namespace aurvik
