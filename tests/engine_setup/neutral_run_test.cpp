// The neutral run on a machine whose engine configuration the program took over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/files.hpp"
#include "device_machine.hpp"
#include "engine_setup/neutral_run.hpp"
#include "file_bytes.hpp"
#include "sound/engine_config.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::read_bytes;

class NeutralRun : public testsupport::MachineTest {
protected:
  sim::Scenario scenario() const override {
    sim::Scenario s;
    s.engine_installed = true;
    return s;
  }
  fs::path config(const char* name) const { return c("Program Files/EqualizerAPO/config") / name; }
  std::string log() const { return read_bytes(c("ProgramData/Aurvik/setup.log")).value_or(""); }
  static std::string log_words(const std::string& log) {
    return log.empty() ? "" : log.substr(log.find(' ') + 1);
  }
};

TEST_F(NeutralRun, UsersOwnConfigComesBackAndTheIncludedFileGoes) {
  ASSERT_TRUE(aurvik::write_engine_config("# Aurvik. Changes here are overwritten by the Aurvik "
                                          "app.\nPreamp: 0 dB\n"));
  ASSERT_NE(read_bytes(config("config.txt")), "Preamp: -6 dB\n");
  EXPECT_EQ(aurvik::neutral_run(), 0);
  EXPECT_EQ(read_bytes(config("config.txt")), "Preamp: -6 dB\n");
  EXPECT_EQ(read_bytes(config("config.pelloran-backup.txt")), "Preamp: -6 dB\n")
      << "the copy stays";
  EXPECT_FALSE(fs::exists(config("aurvik.txt")));
  EXPECT_EQ(log_words(log()), "neutral: true\n");
}

// A write of the desktop program that comes while the run is between its
// steps: with the engine files free it would put the managed header back,
// and the run would then delete the file that header includes. The files
// stay held until aurvik.txt is gone, so the write waits and lands whole.
TEST_F(NeutralRun, AWriteDuringTheRunNeverLeavesTheHeaderWithoutItsFile) {
  const std::string text = "# Aurvik. Changes here are overwritten by the Aurvik app.\nPreamp: "
                           "-2 dB\n";
  ASSERT_TRUE(aurvik::write_engine_config(text));
  bool files_were_free = false;
  aurvik::set_neutral_run_between_steps([&] {
    // Another thread, as the desktop program's writer is another process: it
    // writes only when it can take the engine files at once.
    std::thread([&] {
      auto lock = common::MachineLock::take(aurvik::ENGINE_FILES_MUTEX, 0);
      files_were_free = lock.ok();
      if (files_were_free) {
        EXPECT_TRUE(aurvik::write_engine_config(text));
      }
    }).join();
  });
  EXPECT_EQ(aurvik::neutral_run(), 0);
  aurvik::set_neutral_run_between_steps({});
  EXPECT_FALSE(files_were_free) << "the engine files were let go before aurvik.txt was deleted";
  // The write that waited lands once the run is over.
  if (!files_were_free) {
    ASSERT_TRUE(aurvik::write_engine_config(text));
  }
  const auto main = read_bytes(config("config.txt"));
  ASSERT_TRUE(main);
  if (main->find("Include: aurvik.txt") != std::string::npos) {
    EXPECT_EQ(read_bytes(config("aurvik.txt")), text) << "config.txt includes a file that is gone";
  }
}

TEST_F(NeutralRun, WithoutTheUsersCopyTheEqualizerIsMadeFlat) {
  ASSERT_TRUE(aurvik::write_engine_config("# Aurvik. Changes here are overwritten by the Aurvik "
                                          "app.\nPreamp: 0 dB\n"));
  fs::remove(config("config.pelloran-backup.txt"));
  EXPECT_EQ(aurvik::neutral_run(), 0);
  EXPECT_EQ(read_bytes(config("config.txt")), aurvik::FLAT_CONFIG_TEXT);
}

TEST_F(NeutralRun, ConfigThatIsNotOursIsLeftAlone) {
  std::ofstream(config("aurvik.txt")) << "left over\n";
  EXPECT_EQ(aurvik::neutral_run(), 0);
  EXPECT_EQ(read_bytes(config("config.txt")), "Preamp: -6 dB\n");
  EXPECT_FALSE(fs::exists(config("aurvik.txt")));
}

TEST_F(NeutralRun, FailedWriteIsExitCodeOne) {
  ASSERT_TRUE(aurvik::write_engine_config("# Aurvik. Changes here are overwritten by the Aurvik "
                                          "app.\nPreamp: 0 dB\n"));
  const auto managed = read_bytes(config("config.txt"));
  testsupport::force_fault("MoveFileExW:config.txt", 32);
  EXPECT_EQ(aurvik::neutral_run(), 1);
  EXPECT_EQ(read_bytes(config("config.txt")), managed);
  EXPECT_EQ(log_words(log()), "neutral: false\n");
}

TEST_F(NeutralRun, NoEngineEntryIsNothingToDo) {
  {
    sim::SetupScope scope;
    auto software = testdev::make_key("SOFTWARE");
    ASSERT_TRUE(platform::reg::delete_tree(software, "EqualizerAPO"));
  }
  EXPECT_EQ(aurvik::neutral_run(), 0);
  EXPECT_EQ(log(), "");
}

} // namespace
