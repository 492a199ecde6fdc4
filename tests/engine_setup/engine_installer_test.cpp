// The shipped engine installer: its digest check and its silent run, against
// the installer stand-in in each of its behaviours.
#include <gtest/gtest.h>

#include <fstream>

#include "build_settings.hpp"
#include "engine_setup/engine_installer.hpp"
#include "engine_setup/engine_presence.hpp"
#include "machine_fixture.hpp"
#include "platform/env.hpp"
#include "platform/registry.hpp"
#include "platform/time.hpp"
#include "result_side.hpp"
#include "sim_machine.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;

namespace {

// How long a stuck helper program takes before it ends on its own.
constexpr int STUCK_S = 60;

// SHA-256 of "abc".
constexpr const char* ABC_DIGEST =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string shipped_installer() {
  return (testsupport::bin_dir() / "engine" / build_settings::ENGINE_INSTALLER_NAME).string();
}

class InstallerTest : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    dir = testsupport::make_temp_dir("aurvik-installer");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    MachineTest::TearDown();
  }
  fs::path dir;
};

TEST_F(InstallerTest, DigestCheckComparesTheWholeFileWithTheBuildsDigest) {
  std::ofstream(dir / "abc.exe", std::ios::binary) << "abc";
  std::ofstream(dir / "abd.exe", std::ios::binary) << "abd";
  fs::create_directories(dir / "folder.exe");
  std::string upper = ABC_DIGEST;
  for (char& ch : upper)
    ch = char(std::toupper(uint8_t(ch)));
  struct Case {
    const char* file;
    std::string expected;
    const char* error; // none: ok
  };
  const Case cases[] = {
      {"abc.exe", ABC_DIGEST, nullptr},
      {"abc.exe", upper, nullptr},
      {"abd.exe", ABC_DIGEST, "installer hash mismatch"},
      {"abc.exe", std::string(ABC_DIGEST).substr(0, 63), "installer hash mismatch"},
      {"missing.exe", ABC_DIGEST, "engine installer missing"},
      {"folder.exe", ABC_DIGEST, "engine installer missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.expected);
    auto r = aurvik::check_installer_hash((dir / c.file).string(), c.expected);
    if (c.error)
      EXPECT_EQ(testsupport::error_of(r), c.error);
    else
      EXPECT_TRUE(r.ok());
  }
  EXPECT_TRUE(aurvik::check_installer_hash(shipped_installer()).ok())
      << "the build's digest is that of the installer it ships";
}

TEST_F(InstallerTest, InstallerRunIsJudgedByWhatItLeftBehind) {
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  struct Case {
    const char* mode;
    const char* error; // none: ok
  };
  const Case cases[] = {{"normal", nullptr},
                        {"installs-then-fails", nullptr},
                        {"device-selector", nullptr},
                        {"fail", "engine was not installed"},
                        {"no-dll", "engine was not installed"},
                        {"hang", "engine installer did not finish"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    {
      sim::SetupScope scope;
      auto root = platform::reg::open_key(platform::reg::Hive::LocalMachine, "SOFTWARE",
                                          platform::reg::KEY_ALL_ACCESS_ACCESS);
      ASSERT_TRUE(root);
      (void)platform::reg::delete_tree(*root, "EqualizerAPO");
    }
    fs::remove_all(MachineTest::c("Program Files/EqualizerAPO"));
    set({"installer", c.mode});
    auto held = aurvik::check_installer_hash(shipped_installer());
    ASSERT_TRUE(held.ok());
    // A short limit stands in for the 300 s one, which the program's own clock
    // would take 300 s to reach.
    const uint64_t limit = std::string(c.mode) == "hang" ? 1500 : 120000;
    const auto r = aurvik::run_engine_installer(shipped_installer(), *held, limit);
    if (c.error)
      EXPECT_EQ(testsupport::error_of(r), c.error);
    else
      EXPECT_TRUE(r.ok());
  }
  // Every pass ended the device selector, also when none was open.
  const auto kills = testsupport::tool_calls("taskkill.exe");
  ASSERT_FALSE(kills.empty());
  EXPECT_EQ(kills[0]["argv"], (nlohmann::json{"/IM", "DeviceSelector.exe", "/F"}));
}

TEST_F(InstallerTest, AStuckTaskkillIsEndedWithinTheInstallersLimit) {
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  // A taskkill.exe that takes a minute before it ends.
  const fs::path system32 = MachineTest::c("Windows/System32");
  fs::remove(system32 / "taskkill.exe");
  const fs::path killer = testsupport::fake_program(system32, "taskkill.exe", 0, STUCK_S);
  set({"installer", "hang"});
  auto held = aurvik::check_installer_hash(shipped_installer());
  ASSERT_TRUE(held.ok());
  const uint64_t started = platform::monotonic_ms();
  const auto r = aurvik::run_engine_installer(shipped_installer(), *held, 1500);
  const uint64_t took = platform::monotonic_ms() - started;
  EXPECT_EQ(r.error(), "engine installer did not finish");
  EXPECT_FALSE(testsupport::fake_runs(killer).empty());
  // By the program's own clock: it did not wait for the stuck one to end.
  EXPECT_LT(took, uint64_t(STUCK_S) * 1000);
}

TEST_F(InstallerTest, TheCheckedBytesAreTheBytesThatRun) {
  const fs::path installer = dir / build_settings::ENGINE_INSTALLER_NAME;
  fs::copy_file(shipped_installer(), installer);
  auto held = aurvik::check_installer_hash(installer.string());
  ASSERT_TRUE(held.ok());
  // Swapped after the check: the program still runs what it checked.
  const fs::path swapped = testsupport::fake_program(dir / "other", "swapped.exe", 0);
  fs::rename(swapped, installer);
  testsupport::ScopedEnv admin("AURVIK_TOKEN", "admin");
  EXPECT_TRUE(aurvik::run_engine_installer(installer.string(), *held).ok());
  EXPECT_TRUE(aurvik::engine_installed());
  EXPECT_TRUE(testsupport::fake_runs(installer).empty());
}

} // namespace
