/*
 * Checks which engine texts are accepted and what a write does to the files in the configuration
 * folder. Each test starts on a simulated machine with the engine installed, seeds the folder,
 * calls write_engine_config and compares the returned error and the resulting files byte for byte.
 * An accepted text lands in the include file, then the user's config.txt is copied once and
 * replaced by the managed header. A refused text touches nothing, while a failure partway leaves
 * the steps already done in place. Later tests force system errors and vary the configured folder.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine_setup/device_registry.hpp"
#include "sim_machine.hpp"
#include "sound/engine_config.hpp"
#include "sound/engine_machine.hpp"

namespace {

using namespace testsound;
using aurvik::write_engine_config;

// Path below the fixtures folder; the file holds the exact bytes config.txt must have after a
// successful write.
const std::string HEADER_GOLDEN = "engine_config/managed_config.txt";

// Folds success into "" so that one comparison checks both the outcome and the message. An error
// with an empty text would therefore look like success.
std::string error_of(const platform::Status<std::string>& s) { return s ? "" : s.error(); }

// A comment line padded to exactly n bytes.
std::string text_of_size(size_t n) { return "# " + std::string(n - 3, 'x') + "\n"; }

using WriterChecks = EngineMachine;

// Every text goes through both check_engine_config and write_engine_config, which must give the
// same answer.
TEST_F(WriterChecks, AcceptedAndRefusedTexts) {
  struct Case {
    std::string text;
    std::string error; // "" when accepted
  };
  // Ends in a blank, so a case appends its value directly: filter + "30.5 dB Q 1.41\n" gives a
  // gain of 30.5, just past the limit of 30.
  const std::string filter = "Filter 1: ON PK Fc 100 Hz Gain ";
  // Both ranges include their ends: -48 to 20 for the preamp, -30 to 30 for a gain. The third case
  // swaps "#" for ten characters, making 4106 bytes that also hold a bad preamp, so its answer
  // shows that the size is tested before any line.
  const Case cases[] = {
      {text_of_size(4096), ""},
      {text_of_size(4097), "config too large"},
      {text_of_size(4097).replace(0, 1, "Preamp: x\n"), "config too large"}, // size first
      {"", ""},
      {"Preamp: -48 dB\n", ""},
      {"Preamp: 20dB\n", ""},
      {"Preamp: 20\r\n", ""},
      {"  Preamp:   -48.0   dB  \n", ""},
      {"Preamp: 20.1 dB\n", "preamp out of range"},
      {"Preamp: -48.1 dB\n", "preamp out of range"},
      {"Preamp:\n", "bad preamp"},
      {"Preamp: loud\n", "bad preamp"},
      {"Preamp: nan dB\n", "preamp out of range"},
      {"Preamp: inf dB\n", "preamp out of range"},
      {"Preamp: 1 Gain 2\n", "bad preamp"}, // the whole rest must be one number
      {"preamp: 99 dB\n", ""},              // only the exact "Preamp:" is checked
      {"Preamp: 1e1 dB\n", ""},
      {filter + "3,5 dB Q 1.41\n", ""},
      {filter + "30 dB Q 1.41\n", ""},
      {filter + "-30 dB Q 1.41\n", ""},
      {filter + "30.5 dB Q 1.41\n", "gain out of range"},
      {filter + "-30.1 dB Q 1.41\n", "gain out of range"},
      {filter + "dB Q 1.41\n", "bad gain"},
      {filter + "loud Q 1.41\n", "bad gain"},
      {filter + "\t\n", ""}, // trimmed, the line ends in "Gain": nothing to check
      {filter + "NaN dB Q 1.41\n", "gain out of range"},
      {"Gain 99 dB\n", ""},                     // " Gain " needs a blank before it
      {"Filter 1: ON PK Fc 100 Hz Gain\n", ""}, // and one after it
      {"Channel: L\nPreamp: 0.0 dB\nChannel: ALL\n", ""},
      {"Preamp: -3 dB\nPreamp: 21 dB\n" + filter + "99 dB\n",
       "preamp out of range"}, // first failing line
      {filter + "99 dB\nPreamp: 99 dB\n", "gain out of range"},
  };
  // Marker contents that differ from every text and from the header, so an untouched file can be
  // told from a rewritten one.
  const std::string before_include = "earlier include\n", before_main = "user's own\n";
  for (const auto& c : cases) {
    SCOPED_TRACE("text: " + c.text.substr(0, 60));
    write(aurvik::ENGINE_INCLUDE_FILE, before_include);
    write(aurvik::ENGINE_MAIN_FILE, before_main);
    // An accepted case leaves a copy of the user's file behind; without this removal the next
    // refused case would find it and fail its check for no copy.
    std::filesystem::remove(file(aurvik::ENGINE_USER_BACKUP_FILE));
    // Runs before the write, on the same seeded files, so the checks below would also notice a
    // refused text being written by the check itself.
    EXPECT_EQ(error_of(aurvik::check_engine_config(c.text)), c.error);
    EXPECT_EQ(error_of(write_engine_config(c.text)), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), c.text);
      EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), fixture(HEADER_GOLDEN));
    } else {
      // A refused text leaves both files exactly as they were.
      EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), before_include);
      EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), before_main);
      EXPECT_FALSE(read(aurvik::ENGINE_USER_BACKUP_FILE));
    }
    EXPECT_FALSE(temporary_left());
  }
}

// Every text the interface composes, byte for byte into aurvik.txt; the answer
// for each is the interface's own expectation.
TEST_F(WriterChecks, InterfaceTextsGoldenFiles) {
  // Maps each fixture's file name to null when the text is accepted, or to the expected error
  // text.
  const auto expected = nlohmann::json::parse(fixture("engine_texts/expected.json"));
  // With no entries the loop would check nothing and the test would pass.
  ASSERT_FALSE(expected.empty());
  for (const auto& [name, answer] : expected.items()) {
    SCOPED_TRACE(name);
    const std::string text = fixture("engine_texts/" + name);
    write(aurvik::ENGINE_INCLUDE_FILE, "earlier\n");
    write(aurvik::ENGINE_MAIN_FILE, "user's own\n");
    // Null becomes "", the same form error_of gives a success.
    const std::string want = answer.is_null() ? "" : answer.get<std::string>();
    EXPECT_EQ(error_of(write_engine_config(text)), want);
    EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), want.empty() ? text : "earlier\n");
    EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE),
              want.empty() ? fixture(HEADER_GOLDEN) : "user's own\n");
  }
}

using WriterFiles = EngineMachine;

TEST_F(WriterFiles, UsersConfigKeptOnceAndNeverOverwritten) {
  write(aurvik::ENGINE_MAIN_FILE, "Preamp: -6 dB\nInclude: mine.txt\n");
  // The copy has to be taken before the header goes in, since this write replaces the only other
  // place holding the user's text.
  ASSERT_EQ(error_of(write_engine_config("Preamp: 1 dB\n")), "");
  EXPECT_EQ(read(aurvik::ENGINE_USER_BACKUP_FILE), "Preamp: -6 dB\nInclude: mine.txt\n");
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), fixture(HEADER_GOLDEN));

  // Someone puts other content back; the header returns, the first copy stays.
  write(aurvik::ENGINE_MAIN_FILE, "something else\n");
  ASSERT_EQ(error_of(write_engine_config("Preamp: 2 dB\n")), "");
  EXPECT_EQ(read(aurvik::ENGINE_USER_BACKUP_FILE), "Preamp: -6 dB\nInclude: mine.txt\n");
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), fixture(HEADER_GOLDEN));
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), "Preamp: 2 dB\n");
}

TEST_F(WriterFiles, ContentIsComparedAndCopiedAsBytes) {
  // The bytes FF and FE never occur in valid UTF-8, so any decoding on the way to the copy would
  // change or reject them; the "\r\n" would likewise expose newline conversion.
  const std::string not_utf8 = "Preamp: -3 dB\n\xFF\xFE\r\n";
  write(aurvik::ENGINE_MAIN_FILE, not_utf8);
  ASSERT_EQ(error_of(write_engine_config("")), "");
  EXPECT_EQ(read(aurvik::ENGINE_USER_BACKUP_FILE), not_utf8);
  // The header with a carriage return is not the header.
  std::string crlf = fixture(HEADER_GOLDEN);
  // One extra byte before the first line break is enough to make the content differ from the
  // header. The golden file must contain a line break, or insert throws.
  crlf.insert(crlf.find('\n'), "\r");
  write(aurvik::ENGINE_MAIN_FILE, crlf);
  ASSERT_EQ(error_of(write_engine_config("")), "");
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), fixture(HEADER_GOLDEN));
}

TEST_F(WriterFiles, HeaderInPlaceIsNotRewritten) {
  write(aurvik::ENGINE_MAIN_FILE, fixture(HEADER_GOLDEN));
  // A day back is far beyond any file time granularity, so even a rewrite with identical bytes
  // would show as a changed time.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(file(aurvik::ENGINE_MAIN_FILE), old_time);
  ASSERT_EQ(error_of(write_engine_config("Preamp: 1 dB\n")), "");
  EXPECT_EQ(std::filesystem::last_write_time(file(aurvik::ENGINE_MAIN_FILE)), old_time);
  EXPECT_FALSE(read(aurvik::ENGINE_USER_BACKUP_FILE)) << "the header is not the user's file";
}

TEST_F(WriterFiles, NoCopyOfAnEmptyOrMissingConfig) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "empty config.txt" : "no config.txt");
    // The first round leaves the header here; it must go, or the second round would not test a
    // missing file.
    std::filesystem::remove(file(aurvik::ENGINE_MAIN_FILE));
    if (present)
      write(aurvik::ENGINE_MAIN_FILE, "");
    ASSERT_EQ(error_of(write_engine_config("Preamp: 0 dB\n")), "");
    EXPECT_FALSE(read(aurvik::ENGINE_USER_BACKUP_FILE));
    EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), fixture(HEADER_GOLDEN));
  }
}

TEST_F(WriterFiles, AnythingAtTheCopysNameIsLeftAlone) {
  write(aurvik::ENGINE_USER_BACKUP_FILE, "first copy\n");
  write(aurvik::ENGINE_MAIN_FILE, "newer user text\n");
  ASSERT_EQ(error_of(write_engine_config("")), "");
  // What already stands at the copy's name blocks a second copy, but it does not stop the header
  // from replacing config.txt.
  EXPECT_EQ(read(aurvik::ENGINE_USER_BACKUP_FILE), "first copy\n");
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), fixture(HEADER_GOLDEN));

  std::filesystem::remove(file(aurvik::ENGINE_USER_BACKUP_FILE));
  // A folder at that name counts as taken too: the write still succeeds and does not try to
  // replace it.
  std::filesystem::create_directory(file(aurvik::ENGINE_USER_BACKUP_FILE));
  write(aurvik::ENGINE_MAIN_FILE, "newer user text\n");
  ASSERT_EQ(error_of(write_engine_config("")), "");
  EXPECT_TRUE(std::filesystem::is_directory(file(aurvik::ENGINE_USER_BACKUP_FILE)));
}

// The user's content must be safe in the copy before the header replaces it.
TEST_F(WriterFiles, FailedCopyLeavesConfigAlone) {
  write(aurvik::ENGINE_MAIN_FILE, "user's own\n");
  // The fault is keyed by call and file name, and its number returns in the error text as "os
  // error 112".
  testsupport::force_fault("WriteFile:config.pelloran-backup.txt", 112);
  EXPECT_EQ(error_of(write_engine_config("Preamp: 1 dB\n")),
            "There is not enough space on the disk. (os error 112)");
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), "user's own\n");
  EXPECT_FALSE(read(aurvik::ENGINE_USER_BACKUP_FILE));
  // The include file is written before config.txt is dealt with, so it already holds the new text
  // although the call reports an error.
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), "Preamp: 1 dB\n");
}

TEST_F(WriterFiles, UnreadableConfigIsLeftAlone) {
  std::filesystem::remove(file(aurvik::ENGINE_MAIN_FILE));
  // A folder in place of config.txt makes reading it fail. That must be an error rather than count
  // as a missing file, which would simply receive the header.
  std::filesystem::create_directory(file(aurvik::ENGINE_MAIN_FILE));
  EXPECT_EQ(error_of(write_engine_config("Preamp: 1 dB\n")), "Access is denied. (os error 5)");
  EXPECT_TRUE(std::filesystem::is_directory(file(aurvik::ENGINE_MAIN_FILE)));
  EXPECT_FALSE(read(aurvik::ENGINE_USER_BACKUP_FILE));
}

TEST_F(WriterFiles, FailedRenameLeavesNoTemporaryFile) {
  // aurvik.txt held by something that is not a file: its rename fails.
  std::filesystem::create_directories(file(aurvik::ENGINE_INCLUDE_FILE) / "inside");
  write(aurvik::ENGINE_MAIN_FILE, "user's own\n");
  EXPECT_EQ(error_of(write_engine_config("Preamp: 1 dB\n")), "Access is denied. (os error 5)");
  EXPECT_FALSE(temporary_left());
  // The include file comes first, so its failure ends the write before config.txt is touched.
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), "user's own\n");
  // Clears the obstacle so that the second write gets past the include file and fails only at
  // config.txt.
  std::filesystem::remove_all(file(aurvik::ENGINE_INCLUDE_FILE));

  // config.txt locked by another program: the new aurvik.txt stays.
  testsupport::force_fault("MoveFileExW:config.txt", 32);
  EXPECT_EQ(error_of(write_engine_config("Preamp: 2 dB\n")),
            "The process cannot access the file because it is being used by another process. "
            "(os error 32)");
  EXPECT_FALSE(temporary_left());
  EXPECT_EQ(read(aurvik::ENGINE_INCLUDE_FILE), "Preamp: 2 dB\n");
  EXPECT_EQ(read(aurvik::ENGINE_MAIN_FILE), "user's own\n");
}

TEST_F(WriterFiles, FailedTemporaryWriteReportsTheSystemsText) {
  testsupport::force_fault("WriteFile:aurvik.txt", 5);
  EXPECT_EQ(error_of(write_engine_config("")), "Access is denied. (os error 5)");
  // No include file existed before, so its absence shows that a failed write does not leave a
  // partial one under the final name.
  EXPECT_FALSE(read(aurvik::ENGINE_INCLUDE_FILE));
}

TEST_F(WriterFiles, ConfigFolderChoice) {
  using namespace testdev;
  // Deletes the old value first and ignores the result, since there may be none; std::nullopt then
  // leaves the key without a ConfigPath.
  auto set_config_path = [](std::optional<RawValue> value) {
    sim::SetupScope scope;
    auto key = make_key("SOFTWARE\\EqualizerAPO");
    (void)reg::delete_value(key, "ConfigPath");
    if (value)
      write_values(key, {*value});
  };
  // Creates the parent folders as well, so Elsewhere/config exists as a folder while
  // Elsewhere/a-file is a plain file.
  put(c("Elsewhere/config/placeholder"), "");
  put(c("Elsewhere/a-file"), "");
  struct Case {
    const char* what;
    std::optional<RawValue> config_path;
    std::string folder; // where aurvik.txt lands
  };
  // Only a text value naming an existing folder is used; the other five cases fall back to the
  // folder in the engine's installation.
  const Case cases[] = {
      {"ConfigPath names a folder", sz("ConfigPath", "C:\\Elsewhere\\config"), "Elsewhere/config"},
      {"ConfigPath names a file", sz("ConfigPath", "C:\\Elsewhere\\a-file"),
       "Program Files/EqualizerAPO/config"},
      {"ConfigPath names nothing", sz("ConfigPath", "C:\\Nowhere"),
       "Program Files/EqualizerAPO/config"},
      {"ConfigPath is empty", sz("ConfigPath", ""), "Program Files/EqualizerAPO/config"},
      {"ConfigPath is no text", dword("ConfigPath", 1), "Program Files/EqualizerAPO/config"},
      {"no ConfigPath", std::nullopt, "Program Files/EqualizerAPO/config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Five cases share one folder and all write the same text, so a file left by an earlier case
    // would hide a write that went elsewhere. The loop variable hides the fixture's c(), hence
    // this->c.
    std::filesystem::remove(this->c(std::string(c.folder) + "/aurvik.txt"));
    set_config_path(c.config_path);
    EXPECT_EQ(error_of(write_engine_config("# here\n")), "");
    EXPECT_EQ(read_bytes(this->c(c.folder + "/aurvik.txt")), "# here\n");
  }

  // Neither folder: nothing is written anywhere.
  set_config_path(sz("ConfigPath", "C:\\Nowhere"));
  // With ConfigPath naming nothing and the fallback folder removed, the write must report the
  // engine as not installed and create neither folder.
  std::filesystem::remove_all(config_dir());
  EXPECT_EQ(error_of(write_engine_config("# here\n")), "engine not installed");
  EXPECT_FALSE(std::filesystem::exists(config_dir()));
  EXPECT_FALSE(std::filesystem::exists(c("Nowhere")));
}

} // namespace
