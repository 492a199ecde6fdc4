// update_check and update_install against the local HTTPS peer with the real
// curl.exe stand-in: the signed manifest, the installer download and its
// digest check, and the words the install rejects with.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "common/hex_text.hpp"
#include "common/running_flag.hpp"
#include "common/web_host.hpp"
#include "machine_state.hpp"
#include "manifest_signer.hpp"
#include "network_fixture.hpp"
#include "platform/env.hpp"
#include "sim_machine.hpp"
#include "update/update_commands.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace aurvik {
namespace {

using reporttest::data_path;
using updatetest::ManifestSigner;
using updatetest::payload;

const std::string INSTALLER = "#!/bin/sh\n# the installer of the release\n";

std::string sha256_hex(const std::string& bytes) {
  uint8_t d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return common::hex_lower(d);
}

class UpdateTest : public reporttest::NetworkTest {
protected:
  void SetUp() override {
    NetworkTest::SetUp();
    // A user name with an apostrophe, as the installer's path must survive it.
    temp =
        std::make_unique<testsupport::ScopedEnv>("TMP", "C:\\Users\\O'Brien\\AppData\\Local\\Temp");
    use_peer();
    peer.answer(404);
    peer.answer_path("/download/setup.exe", 200, INSTALLER);
  }
  void TearDown() override {
    set_web_host_for_tests(std::nullopt);
    temp.reset();
    NetworkTest::TearDown();
  }
  void use_peer() {
    set_web_host_for_tests(
        WebHost{peer.base_url(), peer.base_url() + "/download/setup.exe", signer.key_hex()});
  }
  void serve_manifest(const std::string& payload_text) {
    peer.answer_path("/aurvik/latest.json", 200, signer.manifest(payload_text));
  }
  std::string release(const std::string& version, const std::string& sha) {
    return payload(version, ",\"date\":\"2025-01-31\",\"sha256\":\"" + sha + "\"");
  }
  fs::path folder() { return platform::host_path(update_folder()); }
  size_t downloads() {
    size_t n = 0;
    for (const auto& r : peer.requests())
      n += r["path"] == "/download/setup.exe";
    return n;
  }

  ManifestSigner signer;
  std::unique_ptr<testsupport::ScopedEnv> temp;
};

TEST_F(UpdateTest, CheckAnswersTheNewerReleaseOrNull) {
  struct Case {
    const char* what;
    std::function<void()> serve;
    json want;
  };
  const Case cases[] = {
      {"newer",
       [&] { serve_manifest(release("1.9.0", std::string(64, 'a'))); },
       {{"version", "1.9.0"}, {"date", "2025-01-31"}, {"sha256", std::string(64, 'a')}}},
      {"without a digest",
       [&] { serve_manifest(payload("2.0.0")); },
       {{"version", "2.0.0"}, {"date", ""}, {"sha256", ""}}},
      {"the running version", [&] { serve_manifest(release("1.8.0", std::string(64, 'a'))); },
       nullptr},
      {"not signed by the build's key",
       [&] {
         peer.answer_path("/aurvik/latest.json", 200,
                          ManifestSigner(0x10).manifest(release("1.9.0", std::string(64, 'a'))));
       },
       nullptr},
      {"no manifest", [&] { peer.answer_path("/aurvik/latest.json", 404, "{}"); }, nullptr},
      {"garbage", [&] { peer.answer_path("/aurvik/latest.json", 200, "", "garbage"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.serve();
    EXPECT_EQ(json::parse(update_check(app).dump()), c.want);
  }
  EXPECT_EQ(update_check(app).dump().find("version"), std::string::npos);
}

TEST_F(UpdateTest, ManifestAtTheSizeLimitAndOneByteOver) {
  const std::string m = signer.manifest(release("1.9.0", std::string(64, 'a')));
  std::string at = m, over = m;
  at.resize(MANIFEST_MAX_BYTES, ' ');
  over.resize(MANIFEST_MAX_BYTES + 1, ' ');
  struct Case {
    const char* what;
    std::string body;
    const char* mode;
    bool found;
  };
  const Case cases[] = {{"at the limit", at, "reply", true},
                        {"at the limit, chunked", at, "chunked", true},
                        {"one byte over", over, "reply", false},
                        {"one byte over, chunked", over, "chunked", false},
                        {"far over, chunked", std::string(100000, ' ') + m, "chunked", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.answer_path("/aurvik/latest.json", 200, c.body, c.mode);
    EXPECT_EQ(check_for_update("1.8.0").has_value(), c.found);
  }
}

TEST_F(UpdateTest, InstallCallsAManifestOverTheSizeLimitTooBig) {
  const std::string m = signer.manifest(release("1.9.0", sha256_hex(INSTALLER)));
  std::string over = m;
  over.resize(MANIFEST_MAX_BYTES + 1, ' ');
  struct Case {
    const char* what;
    std::string body;
    const char* mode;
    const char* word;
  };
  const Case cases[] = {
      // Read to one byte past the limit, or cut off there: the manifest's own
      // rule, not a failed fetch.
      {"one byte over, chunked", over, "chunked", "check"},
      {"far over, chunked", std::string(100000, ' ') + m, "chunked", "check"},
      // A length that curl knows to be too large ends curl with a failure.
      {"one byte over, its length known", over, "reply", "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.answer_path("/aurvik/latest.json", 200, c.body, c.mode);
    auto r = update_install(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.word);
  }
  EXPECT_EQ(downloads(), 0u);
}

TEST_F(UpdateTest, InstallRejectsBeforeDownloadingWhatItCannotCheck) {
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* word;
  };
  const Case cases[] = {
      {"no manifest", [&] { peer.answer_path("/aurvik/latest.json", 404, ""); }, "offline"},
      {"unreachable host",
       [&] {
         set_web_host_for_tests(WebHost{"https://127.0.0.1:1",
                                        peer.base_url() + "/download/setup.exe", signer.key_hex()});
       },
       "offline"},
      {"the running version", [&] { serve_manifest(release("1.8.0", sha256_hex(INSTALLER))); },
       "check"},
      {"a digest of 63 characters", [&] { serve_manifest(release("1.9.0", std::string(63, 'a'))); },
       "check"},
      {"no digest", [&] { serve_manifest(payload("1.9.0")); }, "check"},
      {"tampered manifest",
       [&] {
         std::string m = signer.manifest(release("1.9.0", sha256_hex(INSTALLER)));
         m[m.find("\"sig\":\"") + 7] ^= 1;
         peer.answer_path("/aurvik/latest.json", 200, m);
       },
       "check"},
  };
  fs::create_directories(folder());
  std::ofstream(folder() / "left.txt") << "from an earlier attempt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_peer();
    c.serve();
    auto r = update_install(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.word);
  }
  EXPECT_EQ(downloads(), 0u);
  EXPECT_TRUE(fs::exists(folder() / "left.txt")); // the folder is not touched
}

TEST_F(UpdateTest, TamperedInstallerIsDeletedAndGivesCheck) {
  serve_manifest(release("1.9.0", sha256_hex(INSTALLER + "x")));
  fs::create_directories(folder());
  std::ofstream(folder() / "left.txt") << "from an earlier attempt";
  auto r = update_install(app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "check");
  EXPECT_EQ(downloads(), 1u);
  EXPECT_TRUE(fs::exists(folder()));
  EXPECT_TRUE(fs::is_empty(folder())) << "the folder was emptied and the download deleted";
}

TEST_F(UpdateTest, FailedDownloadLeavesNoFileAndGivesOffline) {
  serve_manifest(release("1.9.0", sha256_hex(INSTALLER)));
  struct Case {
    const char* what;
    int status;
    const char* mode;
  };
  const Case cases[] = {{"not found", 404, "reply"}, {"connection closed", 200, "close"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.answer_path("/download/setup.exe", c.status, INSTALLER, c.mode);
    auto r = update_install(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "offline");
    EXPECT_FALSE(fs::exists(platform::host_path(installer_path("1.9.0"))));
  }
}

TEST_F(UpdateTest, WithoutPowerShellTheCheckedInstallerStaysAndGivesFailed) {
  fs::remove(c("Windows/System32/WindowsPowerShell/v1.0/powershell.exe"));
  serve_manifest(release("1.9.0", sha256_hex(INSTALLER)));
  std::ofstream(data_path("running.flag")) << "";
  auto r = update_install(app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed");
  EXPECT_EQ(common::read_file(platform::host_path(installer_path("1.9.0"))), INSTALLER);
  EXPECT_TRUE(fs::exists(data_path("running.flag")));
}

// The installer of the release as a program that notes how it was started.
const std::string RUNNING_INSTALLER =
    "#!/bin/sh\necho \"$@\" > \"$AURVIK_MACHINE/installer-ran\"\n";
constexpr const char* POWERSHELL = "Windows/System32/WindowsPowerShell/v1.0/powershell.exe";

class UpdateInstallEndToEnd : public UpdateTest {
protected:
  void SetUp() override {
    UpdateTest::SetUp();
    if (!fs::exists(c(POWERSHELL)))
      GTEST_SKIP() << "this build has no powershell.exe stand-in";
    app->request_exit = [this](int code) { exit_codes.push_back(code); };
    peer.answer_path("/download/setup.exe", 200, RUNNING_INSTALLER);
    serve_manifest(release("1.9.0", sha256_hex(RUNNING_INSTALLER)));
    std::ofstream(data_path("running.flag")) << "";
  }
  void set_prompt(const char* answer) {
    sim::reset_machine_cache();
    ASSERT_TRUE(testsupport::edit_state("settings.json", [&](json& s) { s["prompt"] = answer; }));
  }
  // The installer's shell creates the file before its echo fills it: wait for
  // the whole line, not only for the file.
  std::string installer_ran() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto text = common::read_file(root() / "installer-ran");
      if ((text && !text->empty() && text->back() == '\n') ||
          std::chrono::steady_clock::now() >= until)
        return text.value_or("<not started>");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<int> exit_codes;
};

TEST_F(UpdateInstallEndToEnd, StartsTheCheckedInstallerElevatedAndEnds) {
  auto r = update_install(app);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), nullptr);
  EXPECT_EQ(exit_codes, std::vector<int>{0});
  EXPECT_FALSE(fs::exists(data_path("running.flag")));
  EXPECT_EQ(installer_ran(), "/P /UPDATE /R\n");
  // The apostrophe of the user's folder reached PowerShell doubled, and the
  // installer was started from its own path.
  const std::string log = common::read_file(root() / "log" / "elevation.log").value_or("");
  EXPECT_NE(log.find(json(installer_path("1.9.0")).dump()), std::string::npos) << log;
  EXPECT_NE(installer_path("1.9.0").find("O'Brien"), std::string::npos);
}

TEST_F(UpdateInstallEndToEnd, ARefusedPromptIsCancelledAndTheNextTryDownloadsAgain) {
  set_prompt("refuse");
  auto r = update_install(app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_TRUE(exit_codes.empty());
  EXPECT_TRUE(fs::exists(data_path("running.flag")));
  EXPECT_EQ(common::read_file(platform::host_path(installer_path("1.9.0"))), RUNNING_INSTALLER);
  EXPECT_FALSE(fs::exists(root() / "installer-ran"));

  set_prompt("accept");
  ASSERT_TRUE(update_install(app).ok());
  EXPECT_EQ(downloads(), 2u);
  EXPECT_EQ(installer_ran(), "/P /UPDATE /R\n");
}

// While the elevation prompt is open, another program of the user tries to
// put its own file where the checked installer lies, in the user's own
// temporary folder: every way is refused, and the installer that starts is
// the one whose digest was checked.
TEST_F(UpdateInstallEndToEnd, TheCheckedInstallerCannotBeSwappedBeforeItStarts) {
  const std::string other = "#!/bin/sh\necho swapped > \"$AURVIK_MACHINE/installer-ran\"\n";
  using Swap = std::function<platform::OsStatus(const fs::path&)>;
  struct Case {
    const char* what;
    Swap swap;
  };
  const Case cases[] = {
      {"another file renamed over it",
       [&](const fs::path& file) {
         const fs::path beside = file.parent_path() / "other.exe";
         std::ofstream(beside) << other;
         return platform::rename_replacing(beside, file);
       }},
      {"written over in place",
       [&](const fs::path& file) { return platform::write_whole_file(file, other); }},
      {"deleted, for another in its place",
       [&](const fs::path& file) {
         auto gone = platform::delete_file(file);
         return gone ? platform::write_whole_file(file, other) : gone;
       }},
      {"moved away, for another in its place",
       [&](const fs::path& file) {
         auto moved = platform::rename_new(file, file.parent_path() / "moved.exe");
         return moved ? platform::write_whole_file(file, other) : moved;
       }},
  };
  const fs::path elevations = root() / "log" / "elevation.log";
  const auto prompts = [&] {
    const std::string log = common::read_file(elevations).value_or("");
    return std::count(log.begin(), log.end(), '\n');
  };
  sim::reset_machine_cache();
  ASSERT_TRUE(testsupport::edit_state("settings.json",
                                      [&](json& s) { s["prompt_open_until"] = "answered"; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root() / "installer-ran");
    fs::remove(root() / "answered");
    const auto before = prompts();
    std::optional<platform::Result<nlohmann::ordered_json, std::string>> result;
    std::thread install([&] { result = update_install(app); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (prompts() == before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto swapped = c.swap(platform::host_path(installer_path("1.9.0")));
    std::ofstream(root() / "answered") << "";
    install.join();
    EXPECT_EQ(swapped ? 0u : swapped.error().code, platform::ERROR_SHARING_VIOLATION_CODE);
    EXPECT_TRUE(result && result->ok());
    EXPECT_EQ(installer_ran(), "/P /UPDATE /R\n");
  }
}

TEST(UpdateScriptTest, InstallerScriptQuotesEverySingleQuote) {
  EXPECT_EQ(powershell_single_quoted("C:\\Users\\O'Brien\\x"), "C:\\Users\\O''Brien\\x");
  EXPECT_EQ(powershell_single_quoted("a\xE2\x80\x98"
                                     "b\xE2\x80\x9B"
                                     "c\xE2\x80\x9C"),
            "a\xE2\x80\x98\xE2\x80\x98"
            "b\xE2\x80\x9B\xE2\x80\x9B"
            "c\xE2\x80\x9C");
  EXPECT_EQ(
      installer_start_script("C:\\T\\it's.exe"),
      "try { $p = Start-Process -FilePath 'C:\\T\\it''s.exe' -ArgumentList '/P /UPDATE /R' "
      "-Verb RunAs -PassThru -ErrorAction Stop } catch { exit 1 }; if ($null -eq $p) { exit 1 "
      "}; exit $p.ExitCode");
}

} // namespace
} // namespace aurvik
