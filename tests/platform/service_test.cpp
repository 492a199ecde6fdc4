// The service manager stand-in: states, access by token, Windows' errors and
// pending states that end on the machine's clock.
#include <gtest/gtest.h>

#include <fstream>

#include "file_bytes.hpp"
#include "machine_fixture.hpp"
#include "machine_state.hpp"
#include "platform/process.hpp"
#include "platform/security.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"

using namespace platform;

namespace {

constexpr uint64_t BOUND_MS = 20000;

class ServiceTest : public testsupport::MachineTest {
protected:
  void TearDown() override {
    manual_clock_disable();
    MachineTest::TearDown();
  }
};

// The token comes from AURVIK_TOKEN once the token stand-in is linked; until
// then every process is a user and the administrator cases cannot run.
bool tokens_follow_environment() {
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  return current_token() == TokenKind::Admin;
}

uint32_t code_of(const OsStatus& s) { return s ? 0 : s.error().code; }

std::string in_child(const std::string& token, const std::string& what, const std::string& name) {
  testsupport::ScopedEnv env("AURVIK_TOKEN", token);
  ProcessOptions o;
  o.program = HELPER_CHILD;
  o.args = {"service", what, name};
  o.pipe_stdout = true;
  auto p = start_process(o);
  EXPECT_TRUE(p);
  std::string line;
  p->read_line(line, BOUND_MS);
  p->wait(BOUND_MS);
  return line;
}

} // namespace

TEST_F(ServiceTest, AnyTokenQueriesWithNamesMatchedWithoutCase) {
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_RUNNING_STATE);
  EXPECT_EQ(service_state("audiosrv").value(), SERVICE_RUNNING_STATE);
  EXPECT_EQ(service_state("AudioEndpointBuilder").value(), SERVICE_RUNNING_STATE);
  auto missing = service_state("NoSuchService");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "The specified service does not exist as an installed service. (os error 1060)");
}

TEST_F(ServiceTest, UserTokenIsRefusedAndNothingChanges) {
  testsupport::ScopedEnv user("AURVIK_TOKEN", "user");
  for (auto op : {service_stop, service_start}) {
    auto st = op("AudioSrv");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "Access is denied. (os error 5)");
  }
  EXPECT_EQ(code_of(service_stop("NoSuchService")), ERROR_SERVICE_DOES_NOT_EXIST_CODE)
      << "a missing service is told before the access check";
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_RUNNING_STATE);
  EXPECT_EQ(in_child("user", "stop", "AudioSrv"), "Access is denied. (os error 5)");
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_RUNNING_STATE);
}

TEST_F(ServiceTest, AdministratorStopsAndStartsThroughPendingStates) {
  if (!tokens_follow_environment())
    GTEST_SKIP() << "the token stand-in is not linked yet";
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  manual_clock_enable(1700000000);

  EXPECT_EQ(code_of(service_start("AudioSrv")), ERROR_SERVICE_ALREADY_RUNNING_CODE);
  ASSERT_EQ(code_of(service_stop("AudioSrv")), 0u);
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_STOP_PENDING_STATE);
  EXPECT_EQ(code_of(service_stop("AudioSrv")), ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE);
  EXPECT_EQ(code_of(service_start("AudioSrv")), ERROR_SERVICE_ALREADY_RUNNING_CODE);
  manual_clock_advance_ms(sim::SERVICE_PENDING_MS);
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_STOPPED_STATE);
  EXPECT_EQ(code_of(service_stop("AudioSrv")), ERROR_SERVICE_NOT_ACTIVE_CODE);

  ASSERT_EQ(code_of(service_start("AudioSrv")), 0u);
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_START_PENDING_STATE);
  EXPECT_EQ(service_wait("AudioSrv", SERVICE_RUNNING_STATE, 15000).value(), SERVICE_RUNNING_STATE);
  EXPECT_EQ(service_state("AudioEndpointBuilder").value(), SERVICE_RUNNING_STATE) << "untouched";

  std::ifstream in(root() / "services.json");
  const auto doc = sim::json::parse(in);
  EXPECT_EQ(doc["AudioSrv"]["restarts"], 1);
}

TEST_F(ServiceTest, Behaviours) {
  if (!tokens_follow_environment())
    GTEST_SKIP() << "the token stand-in is not linked yet";
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  manual_clock_enable(1700000000);
  struct Case {
    std::string condition;
    bool stop_first;      // stop the service (and let it stop) before the request
    bool start;           // the request: start, else stop
    uint32_t code;        // its result
    uint32_t state_after; // right after it
    uint32_t state_15s;   // 15 s later
    uint32_t state_30s;   // 30 s later
  } cases[] = {
      {"normal", false, false, 0, SERVICE_STOP_PENDING_STATE, SERVICE_STOPPED_STATE,
       SERVICE_STOPPED_STATE},
      {"slow-stop", false, false, 0, SERVICE_STOP_PENDING_STATE, SERVICE_STOP_PENDING_STATE,
       SERVICE_STOPPED_STATE},
      {"wont-stop", false, false, 0, SERVICE_RUNNING_STATE, SERVICE_RUNNING_STATE,
       SERVICE_RUNNING_STATE},
      {"refuse-stop", false, false, ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE, SERVICE_RUNNING_STATE,
       SERVICE_RUNNING_STATE, SERVICE_RUNNING_STATE},
      {"normal", true, true, 0, SERVICE_START_PENDING_STATE, SERVICE_RUNNING_STATE,
       SERVICE_RUNNING_STATE},
      {"slow-start", true, true, 0, SERVICE_START_PENDING_STATE, SERVICE_START_PENDING_STATE,
       SERVICE_RUNNING_STATE},
      {"wont-start", false, true, ERROR_SERVICE_REQUEST_TIMEOUT_CODE, SERVICE_STOPPED_STATE,
       SERVICE_STOPPED_STATE, SERVICE_STOPPED_STATE},
      {"disabled", false, true, ERROR_SERVICE_DISABLED_CODE, SERVICE_STOPPED_STATE,
       SERVICE_STOPPED_STATE, SERVICE_STOPPED_STATE},
  };
  for (const auto& c : cases) {
    const std::string label = c.condition + (c.start ? " start" : " stop");
    ASSERT_EQ(sim::apply_condition({"service", "AudioSrv", "running"}).code, 0);
    ASSERT_EQ(sim::apply_condition({"service", "AudioSrv", "normal"}).code, 0);
    if (c.stop_first) {
      ASSERT_EQ(code_of(service_stop("AudioSrv")), 0u);
      manual_clock_advance_ms(sim::SERVICE_PENDING_MS);
    }
    ASSERT_EQ(sim::apply_condition({"service", "AudioSrv", c.condition}).code, 0);
    EXPECT_EQ(code_of(c.start ? service_start("AudioSrv") : service_stop("AudioSrv")), c.code)
        << label;
    EXPECT_EQ(service_state("AudioSrv").value(), c.state_after) << label;
    manual_clock_advance_ms(15000);
    EXPECT_EQ(service_state("AudioSrv").value(), c.state_15s) << label;
    manual_clock_advance_ms(15000);
    EXPECT_EQ(service_state("AudioSrv").value(), c.state_30s) << label;
  }
}

TEST_F(ServiceTest, AudioSrvNeedsTheEndpointBuilder) {
  if (!tokens_follow_environment())
    GTEST_SKIP() << "the token stand-in is not linked yet";
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  manual_clock_enable(1700000000);
  auto settle = [] { manual_clock_advance_ms(sim::SERVICE_PENDING_MS); };

  EXPECT_EQ(code_of(service_stop("AudioEndpointBuilder")), 1051u) << "AudioSrv still runs";
  EXPECT_EQ(service_state("AudioEndpointBuilder").value(), SERVICE_RUNNING_STATE);

  ASSERT_EQ(code_of(service_stop("AudioSrv")), 0u);
  settle();
  ASSERT_EQ(code_of(service_stop("AudioEndpointBuilder")), 0u);
  settle();
  ASSERT_EQ(code_of(service_start("AudioSrv")), 0u) << "starts what it needs first";
  EXPECT_EQ(service_state("AudioEndpointBuilder").value(), SERVICE_START_PENDING_STATE);
  settle();
  EXPECT_EQ(service_state("AudioEndpointBuilder").value(), SERVICE_RUNNING_STATE);
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_RUNNING_STATE);

  ASSERT_EQ(code_of(service_stop("AudioSrv")), 0u);
  settle();
  ASSERT_EQ(code_of(service_stop("AudioEndpointBuilder")), 0u);
  settle();
  ASSERT_EQ(sim::apply_condition({"service", "AudioEndpointBuilder", "wont-start"}).code, 0);
  auto st = service_start("AudioSrv");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "The dependency service or group failed to start. (os error 1068)");
  EXPECT_EQ(service_state("AudioSrv").value(), SERVICE_STOPPED_STATE);
}

TEST_F(ServiceTest, AChangeByOneProcessIsSeenByAnother) {
  if (!tokens_follow_environment())
    GTEST_SKIP() << "the token stand-in is not linked yet";
  EXPECT_EQ(in_child("admin", "stop", "AudioSrv"), "ok");
  EXPECT_EQ(service_wait("AudioSrv", SERVICE_STOPPED_STATE, 15000).value(), SERVICE_STOPPED_STATE);
  EXPECT_EQ(in_child("system", "start", "audiosrv"), "ok");
  EXPECT_NE(service_state("AudioSrv").value(), SERVICE_STOPPED_STATE);

  const std::string all = testsupport::read_text(root() / "log" / "services.log");
  EXPECT_EQ(all, "stop AudioSrv admin -> 0\nstart audiosrv system -> 0\n");
}

TEST_F(ServiceTest, ForcedFaultsFailTheCall) {
  ASSERT_EQ(sim::apply_condition({"fault", "service_query", "6"}).code, 0);
  auto q = service_state("AudioSrv");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().code, ERROR_INVALID_HANDLE_CODE);
  ASSERT_EQ(sim::apply_condition({"fault", "service_query", "0"}).code, 0);
  EXPECT_TRUE(service_state("AudioSrv"));
}

TEST_F(ServiceTest, DamagedOrMissingServiceFileIsRecreatedAndNamed) {
  const std::string audio_before = testsupport::read_text(root() / "audio.json");
  for (const char* content : {"", "{\"AudioSrv\": 4", "{\"AudioSrv\": {\"state\": \"x\"}}"}) {
    testsupport::put_state_bytes("services.json",
                                 *content ? std::optional<std::string>(content) : std::nullopt);
    testing::internal::CaptureStderr();
    auto state = service_state("AudioSrv");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(state) << content;
    EXPECT_EQ(*state, SERVICE_RUNNING_STATE) << content;
    EXPECT_NE(err.find("services.json"), std::string::npos) << err;
  }
  EXPECT_EQ(testsupport::read_text(root() / "audio.json"), audio_before)
      << "nothing else of the machine is lost";
  EXPECT_TRUE(std::filesystem::exists(root() / "services.json.corrupt"));
}
