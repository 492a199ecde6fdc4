// The silent output probe against the simulated machine's device rules, on a
// manual clock: the probe's own waits move the clock, and the stream plays
// exactly the periods that became due.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device_registry.hpp"
#include "engine_setup/output_probe.hpp"
#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"

namespace fs = std::filesystem;
using aurvik::ProbeStatus;

namespace {

constexpr int64_t START = 1700000000;

using testsupport::read_text;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

sim::DeviceSpec speakers(const std::string& rule, const std::string& format) {
  sim::DeviceSpec d = sim::default_devices()[0];
  d.audio_rule = rule;
  d.sample_format = format;
  return d;
}

// One machine per case, with the manual clock on for the case's length.
struct ProbeMachine {
  explicit ProbeMachine(const sim::Scenario& s) : machine(s) {
    platform::manual_clock_enable(START);
  }
  ~ProbeMachine() { platform::manual_clock_disable(); }
  testsupport::TempMachine machine;
};

sim::Scenario one_device(const sim::DeviceSpec& d) {
  sim::Scenario s;
  s.devices = {d};
  s.default_device = d.id;
  return s;
}

struct RuleCase {
  const char* rule;
  bool engine_attached;
  ProbeStatus watchdog; // probe_default_output
  ProbeStatus setup;    // audio_probe
};

TEST(OutputProbe, VerdictsOverTheDeviceRulesAndTheServedFormats) {
  const RuleCase cases[] = {
      {"plays", false, ProbeStatus::Plays, ProbeStatus::Plays},
      {"plays", true, ProbeStatus::Plays, ProbeStatus::Plays},
      {"silent", false, ProbeStatus::Silent, ProbeStatus::Silent},
      {"silent-with-engine", false, ProbeStatus::Plays, ProbeStatus::Plays},
      {"silent-with-engine", true, ProbeStatus::Silent, ProbeStatus::Silent},
      // The watchdog leaves a device that someone holds alone; the set-up
      // must not put the engine on it.
      {"busy", false, ProbeStatus::NoDevice, ProbeStatus::Silent},
      // A stream that keeps running but reported an error.
      {"error", false, ProbeStatus::Silent, ProbeStatus::Silent},
      {"silent-until-restart", false, ProbeStatus::Silent, ProbeStatus::Silent},
  };
  for (const char* format : {"F32", "I16", "I32", "U8"}) {
    for (const RuleCase& c : cases) {
      sim::DeviceSpec d = speakers(c.rule, format);
      d.engine_attached = c.engine_attached;
      ProbeMachine m(one_device(d));
      const std::string label =
          std::string(format) + " " + c.rule + (c.engine_attached ? " with engine" : "");
      const aurvik::OutputProbe probe = aurvik::probe_default_output();
      EXPECT_EQ(probe.status, c.watchdog) << label;
      EXPECT_EQ(probe.device, "Speakers (Realtek(R) Audio)") << label;
      EXPECT_EQ(aurvik::audio_probe(1), c.setup) << label;
    }
  }
}

TEST(OutputProbe, FormatsTheProbeDoesNotServe) {
  for (const char* format : {"I24", "F64", "I64"}) {
    ProbeMachine m(one_device(speakers("plays", format)));
    EXPECT_EQ(aurvik::probe_default_output().status, ProbeStatus::NoDevice) << format;
    EXPECT_EQ(aurvik::audio_probe(2), ProbeStatus::Silent) << format;
  }
}

TEST(OutputProbe, NoDefaultDevice) {
  sim::Scenario s;
  s.devices = {speakers("plays", "F32")};
  ProbeMachine m(s);
  testsupport::edit_state("audio.json", [](sim::json& doc) { doc["default"] = nullptr; });
  const auto probe = aurvik::probe_default_output();
  EXPECT_EQ(probe.status, ProbeStatus::NoDevice);
  EXPECT_EQ(probe.device, "");

  const uint64_t start = platform::monotonic_ms();
  EXPECT_EQ(aurvik::audio_probe(2), ProbeStatus::NoDevice);
  EXPECT_EQ(platform::monotonic_ms() - start, 1200u) << "two attempts, one gap between them";
  EXPECT_EQ(read_text(m.machine.c("ProgramData/Aurvik/setup.log")),
            std::to_string(START + 1) + " probe: NoDevice\n");
}

TEST(OutputProbe, SetupProbeStopsAtTheFirstPlaysAndLogsTheFinalStatus) {
  struct Case {
    const char* rule;
    int tries;
    uint64_t attempts;
    uint64_t machine_ms; // attempts of 1.2 s and the gaps of 1.2 s between them
    const char* line;
  };
  for (const Case c : {Case{"plays", 8, 1, 1200, "probe: Plays"},
                       Case{"silent", 8, 8, 8 * 1200 + 7 * 1200, "probe: Silent"},
                       Case{"silent", 0, 0, 0, "probe: NoDevice"}}) {
    ProbeMachine m(one_device(speakers(c.rule, "F32")));
    const uint64_t start = platform::monotonic_ms();
    aurvik::audio_probe(c.tries);
    EXPECT_EQ(platform::monotonic_ms() - start, c.machine_ms) << c.rule << c.tries;
    EXPECT_EQ(count_of(read_text(m.machine.root() / "log" / "audio.log"), "build output"),
              c.attempts)
        << c.rule << c.tries;
    const std::string log = read_text(m.machine.c("ProgramData/Aurvik/setup.log"));
    EXPECT_EQ(log.substr(log.find(' ') + 1), std::string(c.line) + "\n") << c.rule << c.tries;
  }
}

TEST(OutputProbe, RetriesSixTimesTwoSecondsApart) {
  struct Case {
    const char* rule;
    bool result;
    uint64_t machine_ms;
  };
  for (const Case c : {Case{"plays", true, 1100}, Case{"silent", false, 6 * 1100 + 5 * 2000},
                       Case{"busy", false, 5 * 2000}}) {
    ProbeMachine m(one_device(speakers(c.rule, "I16")));
    const uint64_t start = platform::monotonic_ms();
    EXPECT_EQ(aurvik::probe_with_retries(), c.result) << c.rule;
    EXPECT_EQ(platform::monotonic_ms() - start, c.machine_ms) << c.rule;
  }
}

TEST(OutputProbe, SilentUntilTheAudioServiceRestarts) {
  ProbeMachine m(one_device(speakers("silent-until-restart", "F32")));
  EXPECT_EQ(aurvik::probe_default_output().status, ProbeStatus::Silent);
  testsupport::edit_state("services.json", [](sim::json& doc) {
    doc["AudioSrv"]["restarts"] = doc["AudioSrv"].value("restarts", 0) + 1;
  });
  EXPECT_EQ(aurvik::probe_default_output().status, ProbeStatus::Plays);
}

TEST(OutputProbe, DeviceNameFollowsTheRegistryProperties) {
  struct Case {
    const char* description;
    const char* interface_name;
    const char* shown;
  };
  for (const Case c : {Case{"Lautsprecher", "Realtek(R) Audio", "Lautsprecher (Realtek(R) Audio)"},
                       Case{"Lautsprecher", "", "Lautsprecher"}, Case{"", "USB Audio", "USB Audio"},
                       Case{"", "", "Audio device"}}) {
    ProbeMachine m(one_device(speakers("plays", "F32")));
    {
      sim::SetupScope scope;
      auto props = testdev::make_key(std::string(aurvik::RENDER_ROOT) + "\\" +
                                     sim::default_devices()[0].id + "\\Properties");
      testdev::write_values(props, {testdev::sz(aurvik::PROP_DESCRIPTION, c.description),
                                    testdev::sz(aurvik::PROP_INTERFACE_NAME, c.interface_name)});
    }
    EXPECT_EQ(aurvik::probe_default_output().device, c.shown);
  }
}

// The rule behind every verdict, on the counter readings alone.
TEST(OutputProbe, DecisionRule) {
  struct Case {
    size_t first, second;
    bool error;
    ProbeStatus verdict;
  };
  for (const Case c : {Case{40, 41, false, ProbeStatus::Plays},
                       Case{40, 40, false, ProbeStatus::Silent}, // stalled after a start
                       Case{0, 30, false, ProbeStatus::Silent},  // only began after 700 ms
                       Case{40, 80, true, ProbeStatus::Silent},  // one error is enough
                       Case{0, 0, false, ProbeStatus::Silent}})
    EXPECT_EQ(aurvik::probe_verdict(c.first, c.second, c.error), c.verdict)
        << c.first << " " << c.second << " " << c.error;
}

TEST(OutputProbe, BusyWordsAreFoundWhateverTheirCase) {
  struct Case {
    const char* message;
    bool busy;
  };
  for (const Case c :
       {Case{"Device IN USE by another program", true}, Case{"held in Exclusive mode", true},
        Case{"AUDCLNT_E_DEVICE_IN_USE 0x8889000A", true},
        Case{"The requested device is Not Available", true}, Case{"format not supported", false},
        Case{"", false}})
    EXPECT_EQ(aurvik::probe_failure_means_busy(c.message), c.busy) << c.message;
}

TEST(OutputProbe, CallbacksWriteEachFormatsSilenceOverTheWholeBufferAndCount) {
  aurvik::ProbeCounters counters;
  std::vector<float> f(64, 0.7f);
  std::vector<int16_t> i16(64, 1234);
  std::vector<int32_t> i32(64, -99);
  std::vector<uint8_t> u8(64, 0);
  aurvik::probe_fill_silence(f.data(), f.size(), counters);
  aurvik::probe_fill_silence(i16.data(), i16.size(), counters);
  aurvik::probe_fill_silence(i32.data(), i32.size(), counters);
  aurvik::probe_fill_silence(u8.data(), u8.size(), counters);
  EXPECT_EQ(f, std::vector<float>(64, 0.0f));
  EXPECT_EQ(i16, std::vector<int16_t>(64, 0));
  EXPECT_EQ(i32, std::vector<int32_t>(64, 0));
  EXPECT_EQ(u8, std::vector<uint8_t>(64, 128));
  EXPECT_EQ(counters.calls.load(), 4u);
  EXPECT_FALSE(counters.error.load());
  aurvik::probe_stream_error(counters);
  EXPECT_TRUE(counters.error.load());
}

} // namespace
