// The install ping end to end: the real curl.exe stand-in posts to a local
// HTTPS peer, which opens what it receives with the test key.
#include <gtest/gtest.h>

#include <regex>

#include "common/json_strict.hpp"
#include "network_fixture.hpp"
#include "ping/beacons.hpp"
#include "report/install_record.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace aurvik {
namespace {

constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::regex UUID4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class InstallPingTest : public reporttest::NetworkTest {
protected:
  json record() { return common::parse_strict(read("install.json")).value_or(json("<invalid>")); }
};

TEST_F(InstallPingTest, DeliveredOnceSealedWithItsMembers) {
  peer.answer(204);
  send_install_ping(app, "en");

  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  const std::string id = record().value("id", "");
  EXPECT_TRUE(std::regex_match(id, UUID4)) << id;
  EXPECT_EQ(read("install.json"), "{\"id\":\"" + id + "\",\"sent\":true}");
  EXPECT_EQ(opened("/aurvik/ping"),
            std::vector<std::string>{"{\"k\":\"install\",\"id\":\"" + id +
                                     "\",\"ver\":\"1.8.0\",\"lang\":\"en\",\"t\":1760000000}"});
  EXPECT_EQ(read_install_id(app), id);

  // A later start sends nothing and leaves the record alone.
  send_install_ping(app, "en");
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(record()["id"], id);
}

TEST_F(InstallPingTest, OnlyA204IsADelivery) {
  struct Case {
    int status;
    const char* mode;
    bool delivered;
  };
  const Case cases[] = {{200, "reply", false},   {201, "reply", false}, {500, "reply", false},
                        {204, "garbage", false}, {204, "close", false}, {204, "reply", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.mode);
    write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":false}");
    peer.answer(c.status, "{\"ok\":true}", c.mode);
    send_install_ping(app, "ru");
    EXPECT_EQ(record(), json({{"id", ID}, {"sent", c.delivered}}));
  }
  EXPECT_EQ(peer.requests().size(), std::size(cases));
}

TEST_F(InstallPingTest, LanguageIsEnOnlyForExactlyEn) {
  peer.answer(500);
  const std::pair<const char*, const char*> cases[] = {
      {"en", "en"}, {"EN", "ru"}, {"en-US", "ru"}, {"ru-RU", "ru"}, {"de", "ru"}, {"", "ru"}};
  for (const auto& [sent, want] : cases)
    send_install_ping(app, sent);
  auto bodies = opened("/aurvik/ping");
  ASSERT_EQ(bodies.size(), std::size(cases));
  for (size_t i = 0; i < bodies.size(); ++i)
    EXPECT_EQ(json::parse(bodies[i])["lang"], cases[i].second) << cases[i].first;
}

TEST_F(InstallPingTest, AnyInstallFileGivesAValidRecord) {
  peer.answer(500);
  const std::string valid = std::string("{\"id\":\"") + ID + "\"";
  struct Case {
    const char* what;
    std::string content;
    bool keeps_id;
  };
  const Case cases[] = {
      {"not JSON", "id=1", false},
      {"empty", "", false},
      {"an array", "[\"" + std::string(ID) + "\",false]", false},
      {"an id of 35 bytes", "{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950\"}", false},
      {"an id that is a number", "{\"id\":12,\"sent\":false}", false},
      {"sent true without an id", "{\"sent\":true}", false},
      {"a byte-order mark", "\xEF\xBB\xBF" + valid + "}", false},
      {"a member twice", valid + ",\"id\":\"" + ID + "\"}", false},
      {"sent as a text", valid + ",\"sent\":\"true\"}", true},
      {"another form of 36 bytes", "{\"id\":\"" + std::string(36, 'Z') + "\"}", false},
      {"a valid id", valid + ",\"extra\":[1]}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("install.json", c.content);
    send_install_ping(app, "en");
    const json r = record();
    ASSERT_TRUE(r.is_object()) << read("install.json");
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r["sent"], false);
    if (c.keeps_id)
      EXPECT_EQ(r["id"], ID);
    else if (c.content.find(std::string(36, 'Z')) != std::string::npos)
      EXPECT_EQ(r["id"], std::string(36, 'Z')); // any 36-byte text is an id
    else
      EXPECT_TRUE(std::regex_match(r["id"].get<std::string>(), UUID4));
  }
}

TEST_F(InstallPingTest, DeliveredRecordIsLeftAlone) {
  const std::string content = std::string("{ \"id\": \"") + ID + "\", \"sent\": true }";
  write("install.json", content);
  send_install_ping(app, "en");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_EQ(read("install.json"), content);
}

TEST_F(InstallPingTest, AFailedWriteOfTheRecordEndsThePingAndLosesNothing) {
  peer.answer(204);
  const std::string kept = std::string("{\"id\":\"") + ID + "\",\"sent\":false}";
  struct Case {
    const char* fault;
    std::optional<std::string> before; // install.json before the ping
  };
  const Case cases[] = {{"WriteFile:install.json", kept},
                        {"MoveFileExW:install.json", kept},
                        {"WriteFile:install.json", std::nullopt},
                        {"MoveFileExW:install.json", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.before ? " over a record" : " without one"));
    fs::remove_all(reporttest::data_path(""));
    fs::create_directories(reporttest::data_path(""));
    if (c.before)
      write("install.json", *c.before);
    testsupport::force_fault(c.fault, 112);
    send_install_ping(app, "en");
    testsupport::force_fault(c.fault, 0);
    EXPECT_EQ(read("install.json"), c.before.value_or("<missing>"));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(reporttest::data_path("")), fs::directory_iterator{}),
        c.before ? 1 : 0)
        << "no temporary is left";
  }
  EXPECT_TRUE(peer.requests().empty()) << "no id was kept, so none was sent";
}

TEST_F(InstallPingTest, WithoutCurlTheIdIsKeptForTheNextStart) {
  fs::remove(c("Windows/System32/curl.exe"));
  send_install_ping(app, "en");
  const json r = record();
  EXPECT_EQ(r["sent"], false);
  EXPECT_TRUE(std::regex_match(r.value("id", ""), UUID4));
}

TEST_F(InstallPingTest, HangingPeerEndsTheAttemptAtCurlsLimit) {
  write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":false}");
  peer.answer(204, "", "hang");
  send_install_ping(app, "en"); // curl gives up after 20 s
  EXPECT_EQ(record(), json({{"id", ID}, {"sent", false}}));
}

TEST_F(InstallPingTest, CommandStartsThePingAndAnswersAtOnce) {
  peer.answer(204, "", "hold");
  install_ping(app, "en");
  ASSERT_TRUE(peer.wait_for_requests(1, std::chrono::seconds(20)));
  EXPECT_EQ(record()["sent"], false); // the ping is still waiting for its answer
  peer.release();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (record()["sent"] != true && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(record()["sent"], true);
}

} // namespace
} // namespace aurvik
