// The usage thread: the minutes and the day roll at every tick, the weekly
// environment record from the devices of a simulated machine, and the queued
// reports it finally delivers.
#include <gtest/gtest.h>

#include "common/time_text.hpp"
#include "engine_setup/device_registry.hpp"
#include "engine_setup/engine_presence.hpp"
#include "network_fixture.hpp"
#include "report/usage_report.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace aurvik {
namespace {

using testdev::FakeDevice;
using testdev::RawValue;

constexpr int64_t NOW = 1760000000; // 2025-10-09 08:53:20 UTC
constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Three effect classes of other makers and their fingerprints.
constexpr const char* FX_A = "{1DA5D803-D492-4EDD-8C23-E0C0FFEE7F0E}";
constexpr const char* FX_B = "{62DC1A93-AE24-464C-A43E-452F824C4250}";
constexpr const char* FX_C = "{637C490D-EEE3-4C0A-973F-371958802DA2}";
constexpr const char* FP_A = "d9e9a55a";
constexpr const char* FP_B = "ea8b3e64";
constexpr const char* FP_C = "f3859bd0";

std::string lower(std::string s) {
  for (auto& ch : s)
    ch = char(std::tolower(uint8_t(ch)));
  return s;
}

// A mix format whose sample rate stands at byte 12, after the 8-byte header.
RawValue mix_format(uint32_t rate) {
  std::vector<uint8_t> d(8 + 18, 0);
  for (int i = 0; i < 4; ++i)
    d[12 + i] = uint8_t(rate >> (8 * i));
  return {PROP_MIX_FORMAT, platform::reg::REG_BINARY_TYPE, d};
}

FakeDevice engine_device(const std::string& id, uint32_t rate, std::vector<RawValue> fx) {
  fx.insert(fx.begin(), testdev::sz(testdev::slot(1), testdev::FIRST));
  return {id, {testdev::state(1)}, fx, std::vector<RawValue>{mix_format(rate)}};
}

TEST(UsageRecordRules, SampleRateClass) {
  const std::pair<std::vector<uint32_t>, uint32_t> cases[] = {
      {{44100, 48000}, 48}, {{46000}, 44},  {{46001}, 48},   {{50000}, 48},
      {{50001}, 96},        {{100000}, 96}, {{100001}, 192}, {{768000}, 192},
      {{7999}, 0},          {{768001}, 0},  {{}, 0},         {{768001, 8000}, 44},
  };
  for (const auto& [rates, want] : cases)
    EXPECT_EQ(sample_rate_class(rates), want) << ::testing::PrintToString(rates);
}

TEST(UsageRecordRules, EngineVersionText) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.4.2", "1.4.2"},
      {"1.4.2-beta (x64)", "1.4.2beta x64"},
      {"v\xC3\xA9rsion 1.4", "vrsion 1.4"},
      {"12345678901234567890", "1234567890123456"},
      {"", ""},
  };
  for (const auto& [version, want] : cases)
    EXPECT_EQ(engine_version_text(version), want) << version;
}

TEST(UsageRecordRules, TickCountsMinutesRollsTheDayAndTimesTheRecord) {
  struct Case {
    const char* what;
    uint64_t fp_at;
    bool on;
    bool record;
  };
  const Case cases[] = {
      {"never recorded", 0, true, true},
      {"exactly a week ago", NOW - 604800, true, false},
      {"a week and a second ago", NOW - 604801, true, true},
      {"in the future after the clock went back", NOW + 1000, true, false},
      {"switch off", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue q;
    q.day = "2025-10-08";
    q.runs = 3;
    q.mins = 95;
    q.fp_at = c.fp_at;
    usage_tick_change(q, NOW, c.on);
    ASSERT_GE(q.ev.size(), 1u);
    EXPECT_EQ(q.ev[0]["k"], "health");
    EXPECT_EQ(q.ev[0]["mins"], 90);
    EXPECT_EQ(q.day, "2025-10-09");
    EXPECT_EQ(q.mins, 5u);
    EXPECT_EQ(q.runs, 0u);
    EXPECT_EQ(q.ev.size(), c.record ? 2u : 1u);
    EXPECT_EQ(q.fp_at, c.record ? uint64_t(NOW) : c.fp_at);
    if (c.record) {
      EXPECT_EQ(q.ev[1]["k"], "fp");
    }
  }
}

TEST(UsageRecordRules, MinutesStopAtTheLargestCount) {
  Queue q;
  q.day = "2025-10-09";
  q.mins = 4294967293u;
  usage_tick_change(q, NOW, false);
  EXPECT_EQ(q.mins, 4294967295u);
  usage_tick_change(q, NOW, false);
  EXPECT_EQ(q.mins, 4294967295u);
  EXPECT_TRUE(q.ev.empty());
}

class EnvironmentRecordTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    testdev::clear_devices();
    sim::SetupScope scope;
    testdev::write_values(testdev::make_key(WINDOWS_VERSION_KEY),
                          {testdev::sz("CurrentBuildNumber", " 19045 ")});
    testdev::write_values(testdev::make_key(ENGINE_UNINSTALL_KEY),
                          {testdev::sz("DisplayVersion", "1.4.2 (x64)")});
  }
};

TEST_F(EnvironmentRecordTest, DescribesTheDevicesThatCarryTheEngine) {
  std::string nul_separated = std::string(FX_C) + std::string(1, '\0') + lower(FX_A);
  testdev::add_device(engine_device(
      "{0.0.0.00000000}.{a}", 44100,
      {testdev::sz(testdev::slot(2), lower(FX_A)), testdev::sz(testdev::slot(5), testdev::SECOND),
       testdev::sz("{fx}.list", std::string(FX_B) + " " + FX_A + "x " + FX_B),
       testdev::dword("{fx}.number", 7),
       RawValue{"{fx}.bytes", platform::reg::REG_BINARY_TYPE, {'{', 0, 'A'}}}));
  testdev::add_device(
      engine_device("{0.0.0.00000000}.{b}", 48000,
                    {RawValue{"{fx}.multi", platform::reg::REG_MULTI_SZ_TYPE,
                              testdev::utf16(nul_separated + std::string(1, '\0'))}}));
  // Not counted: inactive, or without the engine.
  testdev::add_device({"{0.0.0.00000000}.{c}",
                       {testdev::state(4)},
                       std::vector<RawValue>{
                           testdev::sz(testdev::slot(1), testdev::FIRST),
                           testdev::sz(testdev::slot(2), "{99999999-0000-0000-0000-000000000000}")},
                       std::vector<RawValue>{mix_format(192000)}});
  testdev::add_device({"{0.0.0.00000000}.{d}",
                       {testdev::state(1)},
                       std::vector<RawValue>{testdev::sz(testdev::slot(1), FX_B)},
                       std::vector<RawValue>{mix_format(96000)}});

  EXPECT_EQ(environment_record(), json({{"k", "fp"},
                                        {"wb", 19045},
                                        {"hz", 48},
                                        {"eng", "1.4.2 x64"},
                                        {"devs", 2},
                                        {"fx", {FP_A, FP_B, FP_C}}}));
}

TEST_F(EnvironmentRecordTest, AtMostSixteenFingerprintsInTheOrderFound) {
  std::vector<RawValue> fx;
  std::vector<std::string> first16;
  for (int i = 0; i < 20; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "{%08X-0000-4000-8000-000000000000}", i);
    fx.push_back(testdev::sz("{fx}." + std::to_string(i), id));
    if (i < 16)
      first16.push_back(effect_fingerprint(id));
  }
  testdev::add_device(engine_device("{0.0.0.00000000}.{a}", 48000, fx));
  const json record = environment_record();
  EXPECT_EQ(record["fx"], json(first16));
  EXPECT_EQ(record["hz"], 48);
}

TEST_F(EnvironmentRecordTest, NothingReadableGivesTheEmptyForms) {
  sim::SetupScope scope;
  ASSERT_TRUE(platform::reg::delete_tree(testdev::make_key("SOFTWARE\\Microsoft"), ""));
  EXPECT_EQ(
      environment_record(),
      json({{"k", "fp"}, {"wb", 0}, {"hz", 0}, {"eng", ""}, {"devs", 0}, {"fx", json::array()}}));
}

class UsageThreadTest : public reporttest::NetworkTest {};

TEST_F(UsageThreadTest, TickDeliversTheQueuedCrashReport) {
  write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  update_report_queue(app, [](Queue& q) {
    q.day = common::utc_day(NOW);
    push_report_event(q, json{{"k", "crash"}});
  });
  peer.answer(204);
  usage_report_ticks(app, 1);

  auto payloads = opened("/aurvik/report");
  ASSERT_EQ(payloads.size(), 1u);
  const json payload = json::parse(payloads[0]);
  ASSERT_EQ(payload["ev"].size(), 2u);
  EXPECT_EQ(payload["ev"][0]["k"], "crash");
  EXPECT_EQ(payload["ev"][1]["k"], "fp");
  EXPECT_EQ(payload["ev"][1]["t"], NOW + 300);
  const Queue after = load_report_queue(app);
  EXPECT_TRUE(after.ev.empty());
  EXPECT_EQ(after.mins, 5u);
  EXPECT_EQ(after.fp_at, uint64_t(NOW + 300));
  EXPECT_EQ(after.last_send, uint64_t(NOW + 300));
}

TEST_F(UsageThreadTest, EnvironmentRecordOnceAWeek) {
  // Without an install id nothing is sent, so only the records gather.
  state->on = true;
  const uint64_t week_ticks = 604800 / 300;
  usage_report_ticks(app, week_ticks + 1); // the last tick is exactly a week after the first
  EXPECT_EQ(load_report_queue(app).ev.size(), 1u);
  usage_report_ticks(app, 1); // a week and 300 s
  const Queue q = load_report_queue(app);
  ASSERT_EQ(q.ev.size(), 2u);
  EXPECT_EQ(q.ev[1]["k"], "fp");
  EXPECT_EQ(q.fp_at, uint64_t(NOW + 300 * (week_ticks + 2)));
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(UsageThreadTest, SwitchOffStillCountsButQueuesNoRecord) {
  state->on = false;
  write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  update_report_queue(app, [](Queue& q) { push_report_event(q, json{{"k", "crash"}}); });
  usage_report_ticks(app, 2);
  const Queue q = load_report_queue(app);
  EXPECT_EQ(q.mins, 10u);
  EXPECT_EQ(q.day, common::utc_day(NOW + 600));
  ASSERT_EQ(q.ev.size(), 1u);
  EXPECT_EQ(q.ev[0]["k"], "crash");
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(UsageThreadTest, HangingPeerLosesNoQueuedEvent) {
  write("install.json", std::string("{\"id\":\"") + ID + "\",\"sent\":true}");
  update_report_queue(app, [](Queue& q) { push_report_event(q, json{{"k", "crash"}}); });
  peer.answer(204, "", "hang");
  usage_report_ticks(app, 1); // the report request ends at curl's 20 s limit
  const Queue q = load_report_queue(app);
  ASSERT_EQ(q.ev.size(), 2u);
  EXPECT_EQ(q.ev[0]["k"], "crash");
  EXPECT_EQ(q.fails, 1u);
}

} // namespace
} // namespace aurvik
