#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_machine.hpp"
#include "backup/backup_store.hpp"
#include "machine_fixture.hpp"
#include "platform/time.hpp"

namespace {

using namespace testbackup;
using testsupport::read_bytes;

std::string error_of(const platform::Result<nlohmann::json, std::string>& r) {
  return r ? "" : r.error();
}

class BackupStore : public BackupMachine {
protected:
  void SetUp() override {
    BackupMachine::SetUp();
    platform::manual_clock_enable(1700000000);
  }
  void TearDown() override {
    platform::manual_clock_disable();
    BackupMachine::TearDown();
  }
};

TEST_F(BackupStore, LimitsAndErrorOrder) {
  // A JSON text of exactly n bytes.
  auto json_of_size = [](size_t n) { return "\"" + std::string(n - 2, 'a') + "\""; };
  struct Case {
    const char* what;
    std::string state, config;
    std::optional<std::string> appdata; // none: the machine's own
    std::string error;
  };
  const Case cases[] = {
      {"state at its limit", json_of_size(262144), "", std::nullopt, ""},
      {"state one byte over", json_of_size(262145), "", std::nullopt, "too large"},
      {"config at its limit", "{}", std::string(4096, 'c'), std::nullopt, ""},
      {"config one byte over", "{}", std::string(4097, 'c'), std::nullopt, "too large"},
      {"too long and not JSON", std::string(300000, '{'), "", std::nullopt, "too large"},
      {"a number", "42", "", std::nullopt, ""},
      {"an array", "[]", "", std::nullopt, ""},
      {"a string", "\"x\"", "", std::nullopt, ""},
      {"not JSON", "{", "", std::nullopt, "state is not JSON"},
      {"empty state", "", "", std::nullopt, "state is not JSON"},
      {"trailing bytes", "{} x", "", std::nullopt, "state is not JSON"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "", std::nullopt, "state is not JSON"},
      {"no APPDATA", "{}", "", "", "no APPDATA"},
      {"no APPDATA, too large first", json_of_size(262145), "", "", "too large"},
      {"no APPDATA, not JSON first", "{", "", "", "state is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(backup_file());
    std::optional<testsupport::ScopedEnv> env;
    if (c.appdata)
      env.emplace("APPDATA", *c.appdata);
    EXPECT_EQ(error_of(aurvik::backup_save(c.state, c.config)), c.error);
    EXPECT_EQ(std::filesystem::exists(backup_file()), c.error.empty());
  }
}

TEST_F(BackupStore, FileShapeAndByteExactRoundTrip) {
  // Escapes, control characters, non-ASCII and U+2028 all come back as sent.
  const std::string state =
      "{\"eq\":\"Bass\\\\Boost \\\"x\\\"\",\"n\":\"\xD0\x91\xE2\x80\xA8\\u0001\"}";
  const std::string config = "# Aurvik\nPreamp: -3.0 dB\n\t\"q\"\x01\n";
  ASSERT_EQ(error_of(aurvik::backup_save(state, config)), "");
  EXPECT_EQ(read_bytes(backup_file()),
            R"({"config":"# Aurvik\nPreamp: -3.0 dB\n\t\"q\"\u0001\n","state":)" +
                nlohmann::json(state).dump() + R"(,"t":1700000000,"v":1})");
  EXPECT_EQ(aurvik::backup_load(), nlohmann::json(state));
  auto loaded = aurvik::load_backup();
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["config"], config);
  EXPECT_FALSE(std::filesystem::exists(backup_file().string() + ".tmp"));
}

TEST_F(BackupStore, EmptyConfigIsSavedAsEmptyText) {
  ASSERT_EQ(error_of(aurvik::backup_save("{}", "")), "");
  EXPECT_EQ(read_bytes(backup_file()), R"({"config":"","state":"{}","t":1700000000,"v":1})");
}

TEST_F(BackupStore, RefusedFilesReadAsNoBackup) {
  struct Case {
    const char* what;
    std::string file;
    bool accepted;
  };
  const Case cases[] = {
      {"good", R"({"state":"{}","v":1})", true},
      {"only v", R"({"v":1})", true},
      {"v 2", R"({"state":"{}","v":2})", false},
      {"v 1.0", R"({"state":"{}","v":1.0})", false},
      {"v text", R"({"state":"{}","v":"1"})", false},
      {"no v", R"({"state":"{}"})", false},
      {"array", R"([{"v":1}])", false},
      {"duplicate member", R"({"state":"a","state":"b","v":1})", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"state\":\"{}\",\"v\":1}", false},
      {"trailing bytes", R"({"state":"{}","v":1}x)", false},
      {"cut short", R"({"state":"{}","v)", false},
      {"not UTF-8", "{\"state\":\"\xFF\",\"v\":1}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_backup(c.file);
    EXPECT_EQ(aurvik::load_backup().has_value(), c.accepted);
  }
  put_backup(R"({"state":{"eq":1},"v":1})");
  EXPECT_TRUE(aurvik::backup_load().is_null()) << "a state that is not a string";
  put_backup(R"({"v":1})");
  EXPECT_TRUE(aurvik::backup_load().is_null());
  std::filesystem::remove(backup_file());
  EXPECT_TRUE(aurvik::backup_load().is_null());
  put_backup(R"({"state":"{}","v":1})");
  testsupport::ScopedEnv no_appdata("APPDATA", "");
  EXPECT_TRUE(aurvik::backup_load().is_null());
}

TEST_F(BackupStore, FailuresKeepTheLastGoodFile) {
  ASSERT_EQ(error_of(aurvik::backup_save("1", "")), "");
  const auto good = read_bytes(backup_file());

  // The rename over backup.json fails: the old file stays.
  std::filesystem::remove(backup_file());
  std::filesystem::create_directories(backup_file() / "held");
  EXPECT_EQ(error_of(aurvik::backup_save("2", "")), "Access is denied. (os error 5)");
  std::filesystem::remove_all(backup_file());
  testsound::put(backup_file(), *good);

  // A file where the data folder should be.
  const auto folder = backup_file().parent_path();
  std::filesystem::remove_all(folder);
  testsound::put(folder, "not a folder");
  EXPECT_EQ(error_of(aurvik::backup_save("3", "")),
            "Cannot create a file when that file already exists. (os error 183)");
}

// A full data folder refuses the page's saves; the page tries again while it
// runs, and the exit writes the newest refused one once space is back.
TEST_F(BackupStore, TheExitWritesTheNewestSaveThatDidNotLand) {
  const auto quit = [] { aurvik::save_unsaved_backup(); };
  const auto saved = [&] { return aurvik::backup_load(); };
  const std::string full = "There is not enough space on the disk. (os error 112)";

  ASSERT_EQ(error_of(aurvik::backup_save("[1]", "a")), "");
  testsupport::force_fault("WriteFile:backup.json", 112);
  EXPECT_EQ(error_of(aurvik::backup_save("[2]", "b")), full);
  EXPECT_EQ(error_of(aurvik::backup_save("[3]", "c")), full);
  quit(); // still full: the last good file stays
  EXPECT_EQ(saved(), "[1]");

  testsupport::force_fault("WriteFile:backup.json", 0);
  quit();
  EXPECT_EQ(saved(), "[3]");
  EXPECT_EQ(aurvik::load_backup()->at("config"), "c");

  // Once a save has landed there is nothing left for the quit to write.
  ASSERT_EQ(error_of(aurvik::backup_save("[4]", "d")), "");
  testsupport::force_fault("WriteFile:backup.json", 112);
  EXPECT_EQ(error_of(aurvik::backup_save("[5]", "e")), full);
  testsupport::force_fault("WriteFile:backup.json", 0);
  ASSERT_EQ(error_of(aurvik::backup_save("[6]", "f")), "");
  quit();
  EXPECT_EQ(saved(), "[6]");
  // Refusals of the texts themselves are never kept for the quit.
  EXPECT_EQ(error_of(aurvik::backup_save("{", "g")), "state is not JSON");
  quit();
  EXPECT_EQ(saved(), "[6]");
}

TEST_F(BackupStore, CreatesTheDataFolder) {
  std::filesystem::remove_all(backup_file().parent_path());
  ASSERT_EQ(error_of(aurvik::backup_save("[]", "x")), "");
  EXPECT_EQ(aurvik::backup_load(), "[]");
}

// Saves arriving together run one after the other on the one temporary file.
TEST_F(BackupStore, ConcurrentSavesAllSucceed) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        if (!aurvik::backup_save("[" + std::to_string(t) + "]", std::string(3000, 'c')))
          ++failures;
    });
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(aurvik::backup_load().is_string());
}

} // namespace
