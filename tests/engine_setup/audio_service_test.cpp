// Restarting the audio service and making sure it runs, against the
// machine's service manager and its powershell.exe.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "engine_setup/audio_service.hpp"
#include "machine_fixture.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"
#include "standin_support.hpp"

namespace {

class AudioServiceTest : public testsupport::MachineTest {
protected:
  // The 15 s waits pass at once on a manual clock; the machine's own tools
  // keep the real one, which the manual clock runs ahead of.
  void SetUp() override {
    MachineTest::SetUp();
    // The machine starts every test with the user's token; the service
    // manager takes orders from an administrator only.
    admin_ = std::make_unique<testsupport::ScopedEnv>("AURVIK_TOKEN", "admin");
    platform::manual_clock_enable(platform::unix_seconds() + 1);
  }
  void TearDown() override {
    platform::manual_clock_disable();
    admin_.reset();
    MachineTest::TearDown();
  }
  // setup.log's messages, without their times.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    std::istringstream in(testsupport::read_text(c("ProgramData/Aurvik/setup.log")));
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  size_t fallbacks() const { return testsupport::tool_calls("powershell.exe").size(); }
  std::unique_ptr<testsupport::ScopedEnv> admin_;
};

TEST_F(AudioServiceTest, RestartTakesTheFallbackOnlyWhenTheServiceWillNotStop) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> conditions;
    bool runs;
    size_t fallbacks;
  };
  const Case cases[] = {
      {"stops at once", {}, true, 0},
      {"already stopped", {{"service", "AudioSrv", "stopped"}}, true, 1},
      {"never stops", {{"service", "AudioSrv", "wont-stop"}}, true, 1},
      {"never starts",
       {{"service", "AudioSrv", "stopped"}, {"service", "AudioSrv", "wont-start"}},
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(MachineTest::c("ProgramData/Aurvik/setup.log"));
    std::filesystem::remove(root() / "log" / "tools.log");
    set({"service", "AudioSrv", "running"});
    set({"service", "AudioSrv", "normal"});
    for (const auto& condition : c.conditions)
      set(condition);
    EXPECT_EQ(aurvik::restart_audio_service(), c.runs);
    EXPECT_EQ(fallbacks(), c.fallbacks);
    const std::vector<std::string> expected = {"audio: restart",
                                               c.runs ? "audio: running" : "audio: NOT running"};
    EXPECT_EQ(log(), expected);
  }
}

TEST_F(AudioServiceTest, EnsureStartsOnlyWhatIsNotRunning) {
  const auto starts = [] {
    size_t n = 0;
    for (const auto& line : testsupport::machine_log("services.log"))
      n += line.rfind("start ", 0) == 0;
    return n;
  };
  EXPECT_TRUE(aurvik::ensure_audio_running());
  EXPECT_EQ(starts(), 0u);
  EXPECT_EQ(log(), std::vector<std::string>{"audio: running"});

  set({"service", "AudioEndpointBuilder", "stopped"});
  set({"service", "AudioSrv", "stopped"});
  EXPECT_TRUE(aurvik::ensure_audio_running());
  EXPECT_EQ(platform::service_state("AudioEndpointBuilder").value_or(0),
            platform::SERVICE_RUNNING_STATE);

  // A service that never starts gets two attempts, then the result is false.
  set({"service", "AudioSrv", "stopped"});
  set({"service", "AudioSrv", "wont-start"});
  const size_t before = starts();
  EXPECT_FALSE(aurvik::ensure_audio_running());
  EXPECT_EQ(starts() - before, 2u);
  EXPECT_EQ(log().back(), "audio: NOT running");
}

} // namespace
