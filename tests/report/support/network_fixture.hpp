#pragma once
// A simulated machine whose curl.exe talks to a local HTTPS peer standing in
// for the collection service and the web host, with the test key pair, a
// manual clock and an application handle with the statistics switch on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "envelope_opener.hpp"
#include "https_peer.hpp"
#include "machine_fixture.hpp"
#include "platform/file_io.hpp"
#include "platform/time.hpp"
#include "report/collection_service.hpp"
#include "report/statistics_switch.hpp"
#include "report_test_app.hpp"

namespace reporttest {

class NetworkTest : public testsupport::MachineTest {
protected:
  static constexpr int64_t NOW = 1760000000;

  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(peer.running()) << "the HTTPS peer did not start (python3 and openssl needed)";
    ca = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", peer.certificate().string());
    aurvik::set_collection_service_for_tests(
        aurvik::CollectionService{peer.base_url(), test_public_key()});
    platform::manual_clock_enable(NOW);
    app = make_app();
    state = std::make_shared<aurvik::StatisticsSwitch>();
    state->on = true;
    app->manage(state);
    std::filesystem::create_directories(data_path(""));
  }
  void TearDown() override {
    platform::manual_clock_disable();
    aurvik::set_collection_service_for_tests(std::nullopt);
    ca.reset();
    MachineTest::TearDown();
  }

  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::write_whole_file(data_path(name), text));
  }
  std::string read(const std::string& name) {
    return common::read_file(data_path(name)).value_or("<missing>");
  }
  // The bodies of the requests to `path`, opened with the recipient's key.
  std::vector<std::string> opened(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : peer.requests())
      if (r["path"] == path)
        out.push_back(open_envelope(r["body"].get<std::string>(), test_private_key())
                          .value_or("<does not open>"));
    return out;
  }

  HttpsPeer peer;
  std::unique_ptr<testsupport::ScopedEnv> ca;
  platform::AppHandle app;
  std::shared_ptr<aurvik::StatisticsSwitch> state;
};

} // namespace reporttest
