// The repair task's run on small simulated machines: what it reads from
// repair.req, which devices it takes the engine off, what it answers, and its
// cool-down on the machine's clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device_registry.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/repair_run.hpp"
#include "machine_fixture.hpp"
#include "platform/time.hpp"
#include "sim_machine.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int64_t START = 1700000000;

const std::string SPEAKERS = sim::default_devices()[0].id;
const std::string HEADPHONES = sim::default_devices()[1].id;

// The default machine with the engine on the speakers only, seen by the task's
// SYSTEM process on a manual clock.
class RepairMachine {
public:
  explicit RepairMachine(const std::function<void(sim::Scenario&)>& shape = {}) {
    sim::Scenario s;
    s.engine_installed = true;
    s.devices = sim::default_devices();
    s.devices[0].engine_attached = true;
    if (shape)
      shape(s);
    machine_ = std::make_unique<testsupport::TempMachine>(s);
    token_ = std::make_unique<testsupport::ScopedEnv>("AURVIK_TOKEN", "system");
    fs::create_directories(data(""));
    platform::manual_clock_enable(START);
  }
  ~RepairMachine() {
    platform::manual_clock_disable();
    token_.reset();
    machine_.reset();
  }
  fs::path data(const std::string& name) const { return machine_->c("ProgramData/Aurvik") / name; }
  void request(const std::string& bytes) const {
    std::ofstream(data("repair.req"), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const { return testsupport::read_text(data(name)); }
  // The run's own lines of setup.log, without their times.
  std::vector<std::string> repair_log() const {
    std::vector<std::string> out;
    std::istringstream in(read("setup.log"));
    for (std::string line; std::getline(in, line);) {
      line = line.substr(line.find(' ') + 1);
      if (line.rfind("repair: ", 0) == 0)
        out.push_back(line);
    }
    return out;
  }
  // How often the audio service was stopped.
  size_t stops() const {
    size_t n = 0;
    for (const auto& line : testsupport::machine_log("services.log"))
      n += line.rfind("stop AudioSrv", 0) == 0;
    return n;
  }

private:
  std::unique_ptr<testsupport::TempMachine> machine_;
  std::unique_ptr<testsupport::ScopedEnv> token_;
};

std::string answer(const std::string& action, const std::string& result, int64_t at = START) {
  return action + "\n" + result + "\n" + std::to_string(at) + "\n";
}

using Ids = std::vector<std::string>;

TEST(RepairRun, RequestsOnSmallMachines) {
  const std::string long_name(200, 'n');
  struct Case {
    const char* name;
    std::optional<std::string> request; // none: no repair.req at all
    std::function<void(sim::Scenario&)> shape;
    int32_t exit;
    std::string answer;
    Ids detached; // engine gone from these, blocked.txt lists exactly these
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"no request",
       std::nullopt,
       {},
       0,
       answer("restart", "ok"),
       {},
       {"repair: restart", "repair: done true"}},
      {"capital Detach is a restart",
       "Detach\nSpeakers (Realtek(R) Audio)\n",
       {},
       0,
       answer("restart", "ok"),
       {},
       {"repair: restart", "repair: done true"}},
      {"blanks around detach, display name",
       " detach \r\nSpeakers (Realtek(R) Audio)\r\n",
       {},
       0,
       answer("detach", "ok"),
       {SPEAKERS},
       {"repair: detach", "repair: detached " + SPEAKERS, "repair: done true"}},
      {"description alone, other letter case",
       "detach\nSPEAKERS\n",
       {},
       0,
       answer("detach", "ok"),
       {SPEAKERS},
       {"repair: detach", "repair: detached " + SPEAKERS, "repair: done true"}},
      {"detach without a device is a restart answered as detach",
       "detach\n  \n",
       {},
       0,
       answer("detach", "ok"),
       {},
       {"repair: detach", "repair: done true"}},
      {"device without the engine",
       "detach\nHeadphones (USB Audio Device)\n",
       {},
       1,
       answer("detach", "fail"),
       {},
       {"repair: detach", "repair: done false"}},
      {"two devices of the name",
       "detach\nspeakers (realtek(r) audio)\n",
       [](sim::Scenario& s) {
         s.devices[1].description = "Speakers";
         s.devices[1].interface_name = "Realtek(R) Audio";
         s.devices[1].engine_attached = true;
       },
       0,
       answer("detach", "ok"),
       {SPEAKERS, HEADPHONES},
       {"repair: detach", "repair: detached " + SPEAKERS, "repair: detached " + HEADPHONES,
        "repair: done true"}},
      {"non-ASCII letter case does not match",
       "detach\n\xC3\x89QUIPEMENT\n",
       [](sim::Scenario& s) { s.devices[0].description = "\xC3\xA9QUIPEMENT"; },
       1,
       answer("detach", "fail"),
       {},
       {"repair: detach", "repair: done false"}},
      {"201 characters are cut to the 200 a device has",
       "detach\n" + long_name + "x\n",
       [&](sim::Scenario& s) { s.devices[0].description = long_name; },
       0,
       answer("detach", "ok"),
       {SPEAKERS},
       {"repair: detach", "repair: detached " + SPEAKERS, "repair: done true"}},
      {"a part of the name",
       "detach\nSpeakers (Realtek(R)\n",
       {},
       1,
       answer("detach", "fail"),
       {},
       {"repair: detach", "repair: done false"}},
      {"a pattern",
       "detach\n*\n",
       {},
       1,
       answer("detach", "fail"),
       {},
       {"repair: detach", "repair: done false"}},
      {"a name with a NUL in it",
       std::string("detach\nSpeakers\0 (Realtek(R) Audio)\n", 35),
       {},
       1,
       answer("detach", "fail"),
       {},
       {"repair: detach", "repair: done false"}},
      {"a 201-character device is never matched",
       "detach\n" + long_name + "x\n",
       [&](sim::Scenario& s) { s.devices[0].description = long_name + "x"; },
       1,
       answer("detach", "fail"),
       {},
       {"repair: detach", "repair: done false"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepairMachine m(c.shape);
    if (c.request)
      m.request(*c.request);
    EXPECT_EQ(aurvik::repair_run(), c.exit);
    EXPECT_FALSE(fs::exists(m.data("repair.req")));
    EXPECT_EQ(m.read("repair.done"), c.answer);
    EXPECT_EQ(m.repair_log(), c.log);
    EXPECT_EQ(m.stops(), 1u) << "every accepted run restarts the audio service";
    Ids still;
    for (const auto& id : c.detached)
      if (!testdev::device_key(id).valid() || aurvik::has_engine_fx(testdev::device_key(id)))
        still.push_back(id);
    EXPECT_EQ(still, Ids{}) << "the engine is still on these";
    EXPECT_EQ(aurvik::read_blocked_list(), c.detached);
    for (const auto& id : c.detached)
      EXPECT_TRUE(fs::exists(m.data("backup") / aurvik::backup_file_name(id))) << id;
  }
}

TEST(RepairRun, GarbledRequestsAreRestartsThatDetachNothing) {
  const std::string named = "detach\nSpeakers (Realtek(R) Audio)\n";
  struct Case {
    const char* name;
    std::string request;
    const char* action; // as answered
  };
  const Case cases[] = {
      {"empty", "", "restart"},
      {"huge", named + std::string(1 << 20, 'x') + "\n", "restart"},
      {"not UTF-8", named + "\xFF\xFE\n", "restart"},
      {"binary action", std::string("detach\0\nSpeakers (Realtek(R) Audio)\n", 36), "restart"},
      {"unknown action", "reboot\nSpeakers (Realtek(R) Audio)\n", "restart"},
      {"no device line", "detach", "detach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepairMachine m;
    m.request(c.request);
    EXPECT_EQ(aurvik::repair_run(), 0);
    EXPECT_FALSE(fs::exists(m.data("repair.req")));
    EXPECT_EQ(m.read("repair.done"), answer(c.action, "ok"));
    EXPECT_TRUE(aurvik::has_engine_fx(testdev::device_key(SPEAKERS)));
    EXPECT_EQ(aurvik::read_blocked_list(), Ids{});
  }
}

TEST(RepairRun, DeviceNamedAsTheDeviceListsNameItIsFound) {
  struct Case {
    std::vector<const char*> missing; // Properties values the device lacks
    const char* name;
  };
  for (const Case& c :
       {Case{{aurvik::PROP_DESCRIPTION}, "Realtek(R) Audio"},
        Case{{aurvik::PROP_DESCRIPTION, aurvik::PROP_INTERFACE_NAME}, "audio device"}}) {
    SCOPED_TRACE(c.name);
    RepairMachine m;
    {
      sim::SetupScope scope;
      auto props =
          testdev::make_key(std::string(aurvik::RENDER_ROOT) + "\\" + SPEAKERS + "\\Properties");
      for (const char* value : c.missing)
        ASSERT_TRUE(platform::reg::delete_value(props, value));
    }
    m.request(std::string("detach\n") + c.name + "\n");
    EXPECT_EQ(aurvik::repair_run(), 0);
    EXPECT_FALSE(aurvik::has_engine_fx(testdev::device_key(SPEAKERS)));
    EXPECT_EQ(aurvik::read_blocked_list(), Ids{SPEAKERS});
  }
}

TEST(RepairRun, FailedDetachPutsTheDeviceBackAndIsNoSuccess) {
  RepairMachine m;
  {
    // The device key refuses the task's changes.
    sim::SetupScope scope;
    auto device = testdev::make_key(std::string(aurvik::RENDER_ROOT) + "\\" + SPEAKERS);
    auto acl = platform::reg::get_acl(device);
    ASSERT_TRUE(acl);
    acl->insert(acl->begin(), platform::Ace{platform::sid_system(),
                                            platform::reg::KEY_SET_VALUE_ACCESS, false, 0});
    ASSERT_TRUE(platform::reg::set_acl(device, *acl));
  }
  const std::string before = sim::describe_registry("HKLM\\" + std::string(aurvik::RENDER_ROOT));
  m.request("detach\nSpeakers (Realtek(R) Audio)\n");
  EXPECT_EQ(aurvik::repair_run(), 1);
  EXPECT_EQ(m.read("repair.done"), answer("detach", "fail"));
  const auto log = m.repair_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].rfind("repair: detach failed " + SPEAKERS + ": ", 0), 0u) << log[1];
  EXPECT_EQ(sim::describe_registry("HKLM\\" + std::string(aurvik::RENDER_ROOT)), before);
  EXPECT_EQ(aurvik::read_blocked_list(), Ids{SPEAKERS}) << "matched, so never attached again";
}

// The machine's clock moved on to START + t seconds.
void advance_to(int64_t t) {
  const int64_t now = platform::unix_millis();
  ASSERT_LE(now, (START + t) * 1000) << "the runs before took longer than the test allows";
  platform::manual_clock_advance_ms(uint64_t((START + t) * 1000 - now));
}

TEST(RepairRun, EachActionIsRefusedForThirtySecondsAfterItsLastRun) {
  RepairMachine m;
  const std::string detach = "detach\nSpeakers (Realtek(R) Audio)\n";
  EXPECT_EQ(aurvik::repair_run(), 0);
  EXPECT_EQ(m.read("repair.restart.last"), std::to_string(START));

  advance_to(10);
  EXPECT_EQ(aurvik::repair_run(), 1);
  EXPECT_EQ(m.read("repair.done"), answer("restart", "skipped", START + 10));
  EXPECT_EQ(m.read("repair.restart.last"), std::to_string(START)) << "a refusal is no run";
  EXPECT_EQ(m.stops(), 1u);
  EXPECT_EQ(m.repair_log().back(), "repair: too soon, skipped");

  m.request(detach);
  EXPECT_EQ(aurvik::repair_run(), 0) << "the other action has its own time";
  EXPECT_EQ(m.read("repair.done"), answer("detach", "ok", START + 10));

  advance_to(29);
  EXPECT_EQ(aurvik::repair_run(), 1);
  advance_to(30);
  EXPECT_EQ(aurvik::repair_run(), 0);
  EXPECT_EQ(m.read("repair.restart.last"), std::to_string(START + 30));

  struct Case {
    std::string last;
    int32_t exit;
  };
  const Case cases[] = {
      {std::to_string(platform::unix_seconds()), 1}, {"99999999999", 0}, {"soon", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    // Right after the last restart, so only a time that is none lets one
    // through: unreadable, or in the future (a file that would otherwise
    // refuse every repair until that day).
    std::ofstream(m.data("repair.restart.last"), std::ios::binary) << c.last;
    EXPECT_EQ(aurvik::repair_run(), c.exit);
  }
}

} // namespace
