#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/backup_machine.hpp"
#include "backup/backup_store.hpp"
#include "backup/reapply.hpp"
#include "sound/engine_config.hpp"

namespace {

using namespace testbackup;
using testsupport::read_bytes;

// Runs the re-apply mode in a process of its own; its exit code.
int run_reapply_process() {
  const std::string cmd = "'" + (testsupport::bin_dir() / "aurvik").string() + "' --reapply";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ReapplyCase {
  const char* what;
  std::optional<std::string> backup; // none: no backup.json
  int code;
  std::optional<std::string> include; // aurvik.txt afterwards; none: never written
};

const ReapplyCase REAPPLY_CASES[] = {
    {"saved text", R"({"config":"Preamp: -2.5 dB\n","state":"{}","t":1,"v":1})", 0,
     "Preamp: -2.5 dB\n"},
    {"no backup", std::nullopt, 0, std::nullopt},
    {"empty text", R"({"config":"","state":"{}","t":1,"v":1})", 0, std::nullopt},
    {"no config member", R"({"state":"{}","v":1})", 0, std::nullopt},
    {"config not a text", R"({"config":["Preamp: 1 dB"],"v":1})", 0, std::nullopt},
    {"refused text", R"({"config":"Preamp: 25 dB\n","v":1})", 1, std::nullopt},
    {"other version", R"({"config":"Preamp: 1 dB\n","v":2})", 0, std::nullopt},
    {"corrupt file", "{\"config\":\"Preamp: 1 dB\\n\",\"v\":1", 0, std::nullopt},
    {"binary garbage", std::string("\0\xFF\x01{", 4), 0, std::nullopt},
};

class Reapply : public BackupMachine {
protected:
  void prepare(const ReapplyCase& c) {
    std::filesystem::remove(file(aurvik::ENGINE_INCLUDE_FILE));
    std::filesystem::remove(backup_file());
    if (c.backup)
      put_backup(*c.backup);
  }
  void check(const ReapplyCase& c, int code) {
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), c.include);
  }
};

TEST_F(Reapply, WritesTheSavedText) {
  for (const auto& c : REAPPLY_CASES) {
    SCOPED_TRACE(c.what);
    prepare(c);
    check(c, aurvik::reapply_backup_config());
  }
}

TEST_F(Reapply, AsItsOwnProcess) {
  for (const auto& c : REAPPLY_CASES) {
    SCOPED_TRACE(c.what);
    prepare(c);
    check(c, run_reapply_process());
  }
}

TEST_F(Reapply, WhatBackupSaveStoredIsWhatReapplyWrites) {
  const std::string text =
      "# Aurvik\nPreamp: -6.0 dB\nFilter 1: ON PK Fc 32 Hz Gain 3.0 dB Q 1.41\n";
  ASSERT_TRUE(aurvik::backup_save("{\"on\":true}", text));
  EXPECT_EQ(run_reapply_process(), 0);
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), text);
}

class ReapplyWithoutEngine : public BackupMachine {
  sim::Scenario scenario() const override { return {}; }
};

TEST_F(ReapplyWithoutEngine, AWriteThatCannotHappenIsAFailure) {
  put_backup(R"({"config":"Preamp: 1 dB\n","v":1})");
  EXPECT_EQ(run_reapply_process(), 1);
}

} // namespace
