// The neutral run on a machine whose engine configuration the program took over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "common/files.hpp"
#include "device_machine.hpp"
#include "engine_setup/neutral_run.hpp"
#include "file_bytes.hpp"
#include "sound/engine_config.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::read_bytes;

void put_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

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

// Every file below a folder with its bytes (a link as where it leads).
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), folder).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = read_bytes(it->path()).value_or("(unreadable)");
    else
      out[rel] = "(folder)";
  }
  return out;
}

std::vector<std::string> files_named(const fs::path& folder, const std::string& name) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name)
      out.push_back(it->path().string());
  return out;
}

// The process's working folder for the scope.
class InFolder {
public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(before_); }

private:
  fs::path before_;
};

// Whatever ConfigPath holds, the neutral run finds the folder the writer
// wrote in: the user's config.txt comes back, no aurvik.txt stays anywhere,
// and no file outside the engine's folders changes, the working folder's
// included.
TEST_F(NeutralRun, PutsBackWhereTheWriterWroteWhateverConfigPathHolds) {
  using testdev::RawValue;
  namespace reg = platform::reg;
  const std::string install = "Program Files/EqualizerAPO/config", elsewhere = "Elsewhere/config";
  const std::string users_own = "Preamp: -6 dB\n", others_own = "Preamp: -2 dB\n";
  const auto text_value = [](uint32_t type, const std::string& text) {
    return RawValue{"ConfigPath", type, testdev::utf16(text)};
  };
  auto multi = text_value(reg::REG_MULTI_SZ_TYPE, "C:\\Elsewhere\\config");
  multi.data.push_back(0);
  multi.data.push_back(0);
  struct Case {
    const char* what;
    std::optional<RawValue> config_path; // none: no value
    std::string folder;                  // where the writer's files go
    bool made_after = false;             // C:\Later is made after the writes
  };
  const Case cases[] = {
      {"no ConfigPath", std::nullopt, install},
      {"an empty ConfigPath", testdev::sz("ConfigPath", ""), install},
      {"a relative \"config\"", testdev::sz("ConfigPath", "config"), install},
      {"a relative path with a drive", testdev::sz("ConfigPath", "C:Elsewhere\\config"), install},
      {"a file", testdev::sz("ConfigPath", "C:\\Elsewhere\\a-file"), install},
      {"a missing folder", testdev::sz("ConfigPath", "C:\\Nowhere"), install},
      {"no text", testdev::dword("ConfigPath", 1), install},
      {"an unexpanded REG_EXPAND_SZ",
       text_value(reg::REG_EXPAND_SZ_TYPE, "%ProgramFiles%\\EqualizerAPO\\config"), install},
      {"a REG_EXPAND_SZ naming another folder",
       text_value(reg::REG_EXPAND_SZ_TYPE, "C:\\Elsewhere\\config"), elsewhere},
      {"a REG_MULTI_SZ naming another folder", multi, elsewhere},
      {"another folder", testdev::sz("ConfigPath", "C:\\Elsewhere\\config"), elsewhere},
      {"the install folder's own, with a final backslash",
       testdev::sz("ConfigPath", "C:\\Program Files\\EqualizerAPO\\config\\"), install},
      {"a folder made after the writes", testdev::sz("ConfigPath", "C:\\Later"), install, true},
  };
  // A working folder that holds what a run there would take for the
  // engine's files, planted afresh for each case.
  const fs::path work = root() / "work";
  const auto plant_work = [&] {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(work, ec))
      entries.push_back(entry.path());
    for (const fs::path& entry : entries)
      fs::remove_all(entry, ec);
    for (const char* rel :
         {"config.txt", "aurvik.txt", "config/config.txt", "config/aurvik.txt",
          "%ProgramFiles%/EqualizerAPO/config/config.txt", "Elsewhere/config/config.txt"})
      put_file(work / rel, std::string("working folder's ") + rel + "\n");
    return tree(work);
  };
  fs::create_directories(work);
  InFolder in_work(work);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto work_before = plant_work();
    std::error_code ec;
    fs::remove_all(c("Program Files/EqualizerAPO/config"), ec);
    fs::remove_all(c("Elsewhere"), ec);
    fs::remove_all(c("Later"), ec);
    put_file(c(install + "/config.txt"), users_own);
    put_file(c(elsewhere + "/config.txt"), others_own);
    put_file(c("Elsewhere/a-file"), "a file\n");
    {
      sim::SetupScope scope;
      auto key = testdev::make_key("SOFTWARE\\EqualizerAPO");
      (void)reg::delete_value(key, "ConfigPath");
      if (k.config_path)
        testdev::write_values(key, {*k.config_path});
    }
    const auto drive_before = tree(root() / "C");
    for (const char* preamp : {"-1", "-3"})
      ASSERT_TRUE(aurvik::write_engine_config(std::string("Preamp: ") + preamp + " dB\n"));
    EXPECT_EQ(read_bytes(c(k.folder + "/aurvik.txt")), "Preamp: -3 dB\n") << "the writer's folder";
    if (k.made_after)
      fs::create_directories(c("Later"));

    EXPECT_EQ(aurvik::neutral_run(), 0);
    EXPECT_EQ(read_bytes(c(install + "/config.txt")), users_own);
    EXPECT_EQ(read_bytes(c(elsewhere + "/config.txt")), others_own);
    EXPECT_EQ(files_named(root() / "C", "aurvik.txt"), std::vector<std::string>{});
    EXPECT_EQ(tree(work), work_before) << "the working folder changed";
    // On the drive, only the one-time copy in the writer's folder is new,
    // beside setup.log.
    auto drive_after = tree(root() / "C");
    auto drive_expected = drive_before;
    for (auto* files : {&drive_after, &drive_expected})
      std::erase_if(*files,
                    [](const auto& e) { return e.first.starts_with("ProgramData/Aurvik"); });
    EXPECT_EQ(drive_after.erase(k.folder + "/config.pelloran-backup.txt"), 1u);
    if (k.made_after)
      drive_after.erase("Later");
    EXPECT_EQ(drive_after, drive_expected);
  }
}

// The user's copy lies in a folder that the user's programs may write: a
// link or a second name planted at its name is not read through. The run
// says so, makes the equalizer flat and ends with 1.
TEST_F(NeutralRun, ACopyThatIsNotAPlainFileOfItsOwnNameIsNotReadThrough) {
  const std::string secret = "secret line only an administrator may read\n";
  const fs::path outside = root() / "secret.txt";
  put_file(outside, secret);
  struct Case {
    const char* what;
    void (*plant)(const fs::path& target, const fs::path& at);
    const char* line;
  };
  const Case cases[] = {
      {"a link", [](const fs::path& t, const fs::path& at) { fs::create_symlink(t, at); },
       "config.pelloran-backup.txt refused: it is a link\n"},
      {"a second name", [](const fs::path& t, const fs::path& at) { fs::create_hard_link(t, at); },
       "config.pelloran-backup.txt refused: it has a second name, or no access\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::error_code ec;
    fs::remove(c("ProgramData/Aurvik/setup.log"), ec);
    ASSERT_TRUE(aurvik::write_engine_config("Preamp: -1 dB\n"));
    fs::remove(config("config.pelloran-backup.txt"));
    k.plant(outside, config("config.pelloran-backup.txt"));
    EXPECT_EQ(aurvik::neutral_run(), 1);
    EXPECT_EQ(read_bytes(config("config.txt")), aurvik::FLAT_CONFIG_TEXT);
    EXPECT_FALSE(fs::exists(config("aurvik.txt")));
    EXPECT_EQ(read_bytes(outside), secret);
    const std::string text = log();
    std::string words;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      words += log_words(text.substr(at, end - at + 1));
      at = end + 1;
    }
    EXPECT_EQ(words, std::string(k.line) + "neutral: false\n");
    fs::remove(config("config.pelloran-backup.txt"));
    put_file(config("config.txt"), "Preamp: -6 dB\n");
  }
}

} // namespace
