// The record a set-up run keeps of the devices it is changing, and what the
// next set-up does with one that a run ended midway left behind: the cases
// beside the plain kill that the program's own scenario test shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_setup/device_attach.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/removal_run.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/repair_run.hpp"
#include "engine_setup/setup_journal.hpp"
#include "engine_setup/setup_mode.hpp"
#include "engine_setup/setup_run.hpp"
#include "machine_fixture.hpp"
#include "sim_machine.hpp"
#include "standin_support.hpp"

namespace fs = std::filesystem;

namespace {

const std::string SPEAKERS = sim::default_devices()[0].id;

// The default machine with the engine installed but on no device, seen by an
// administrator's set-up process, its clocks fast.
class SetupMachine {
public:
  SetupMachine() {
    sim::Scenario s;
    s.engine_installed = true;
    s.devices = sim::default_devices();
    // Another maker's effect, which a restore writes back.
    s.devices[0].fx_slots = {{1, "{62dc1a93-ae24-464c-a43e-452f824c4250}"}};
    s.time_scale = 50;
    machine_ = std::make_unique<testsupport::TempMachine>(s);
    token_ = std::make_unique<testsupport::ScopedEnv>("AURVIK_TOKEN", "admin");
  }
  ~SetupMachine() {
    token_.reset();
    machine_.reset();
  }
  fs::path data(const std::string& name) const { return machine_->c("ProgramData/Aurvik") / name; }
  fs::path journal() const {
    return machine_->c("ProgramData/Aurvik/backup") / aurvik::SETUP_JOURNAL_NAME;
  }
  // What a run killed right after it attached the engine to the speakers
  // leaves behind: the journal of that change, and the change.
  void leave_speakers_attached() const {
    aurvik::SetupJournal journal(true);
    auto backup = aurvik::take_device_backup(SPEAKERS);
    ASSERT_TRUE(backup);
    ASSERT_TRUE(journal.before_change(*backup).ok());
    ASSERT_TRUE(aurvik::attach_device(SPEAKERS));
  }
  void plant_journal(const std::string& text) const {
    fs::create_directories(journal().parent_path());
    std::ofstream(journal(), std::ios::binary) << text;
  }
  // setup.log's messages without their times, from line `from` on.
  std::vector<std::string> log(size_t from = 0) const {
    std::vector<std::string> out;
    std::istringstream in(testsupport::read_text(machine_->c("ProgramData/Aurvik/setup.log")));
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(line.find(' ') + 1));
    return {out.begin() + std::ptrdiff_t(std::min(from, out.size())), out.end()};
  }

private:
  std::unique_ptr<testsupport::TempMachine> machine_;
  std::unique_ptr<testsupport::ScopedEnv> token_;
};

bool attached(const std::string& id) {
  const auto ids = aurvik::engine_attached_devices(false);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SetupJournal, WhatTheNextSetUpDoesWithAJournalLeftBehind) {
  struct Case {
    const char* name;
    std::function<void(const SetupMachine&)> leave;
    std::vector<std::string> lines; // the undoing's lines of the run
  };
  const std::string restored = "interrupted run: restored " + SPEAKERS + ": true";
  const Case cases[] = {
      {"the journal of a killed run",
       [](const SetupMachine& m) { m.leave_speakers_attached(); },
       {restored}},
      {"an entry that names no device's key",
       [](const SetupMachine& m) {
         m.plant_journal(
             R"([{"id":"x\\..\\..\\..\\SYSTEM","fx":[["Start",4,"BAAAAA=="]],"child":null}])");
       },
       {"interrupted run: entry skipped: its id is no device key's name"}},
      {"a file that is no journal",
       [](const SetupMachine& m) { m.plant_journal("{\"id\":1}"); },
       {"interrupted run: journal skipped: not a JSON array"}},
  };
  for (const auto& c : cases) {
    SetupMachine m;
    c.leave(m);
    const size_t before = m.log().size();
    EXPECT_EQ(aurvik::setup_run({"--attach-engine"}, false), aurvik::SETUP_EXIT_OK) << c.name;
    std::vector<std::string> undoing;
    for (const auto& line : m.log(before))
      if (line.rfind("interrupted run: ", 0) == 0)
        undoing.push_back(line);
    EXPECT_EQ(undoing, c.lines) << c.name;
    // The run's own record went with its end; the engine is on every device.
    EXPECT_FALSE(fs::exists(m.journal())) << c.name;
    EXPECT_TRUE(attached(SPEAKERS)) << c.name;
  }
}

TEST(SetupJournal, ADeviceThatCannotBePutBackStopsTheSetUpUntilItCanBe) {
  SetupMachine m;
  m.leave_speakers_attached();
  testsupport::force_fault("RegCreateKeyExW", 5);
  const size_t first = m.log().size();
  EXPECT_EQ(aurvik::setup_run({"--attach-engine"}, false), aurvik::SETUP_EXIT_FAILED);
  const auto lines = m.log(first);
  EXPECT_TRUE(has_line(lines, "interrupted run: restored " + SPEAKERS + ": false"))
      << testing::PrintToString(lines);
  for (const auto& line : lines)
    EXPECT_NE(line.rfind("probe", 0), 0u) << "nothing judged, nothing changed: " << line;
  EXPECT_TRUE(fs::exists(m.journal())) << "kept for the next run";

  testsupport::force_fault("RegCreateKeyExW", 0);
  const size_t second = m.log().size();
  EXPECT_EQ(aurvik::setup_run({"--attach-engine"}, false), aurvik::SETUP_EXIT_OK);
  EXPECT_TRUE(has_line(m.log(second), "interrupted run: restored " + SPEAKERS + ": true"));
  EXPECT_FALSE(fs::exists(m.journal()));
}

// Writers killed midway through a file of the machine data folder leave
// their temporaries; each elevated run that writes there removes them, as no
// live writer holds one while it holds the folder's writers' mutex.
TEST(SetupJournal, TemporariesOfEndedWritersGoAtTheNextElevatedRun) {
  const std::vector<std::string> left = {
      "backup/setup-run.pending.0123456789abcdef.aurvik-tmp",
      "backup/" + aurvik::backup_file_name(SPEAKERS) + ".00112233445566ff.aurvik-tmp",
      "blocked.txt.fedcba9876543210.aurvik-tmp",
      "repair.done.a1b2c3d4e5f60718.aurvik-tmp",
  };
  struct Case {
    const char* what;
    std::function<int32_t()> run;
  };
  const Case cases[] = {
      {"the set-up", [] { return aurvik::setup_run({"--attach-engine"}, false); }},
      {"the removal", [] { return aurvik::removal_run({"--remove-engine"}, false); }},
      {"the repair", [] { return aurvik::repair_run(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetupMachine m;
    fs::create_directories(m.data("backup"));
    for (const std::string& name : left)
      std::ofstream(m.data(name), std::ios::binary) << "half a file";
    std::ofstream(m.data("notes.txt"), std::ios::binary) << "a user's own file";
    k.run();
    for (const std::string& name : left)
      EXPECT_FALSE(fs::exists(m.data(name))) << name;
    EXPECT_TRUE(fs::exists(m.data("notes.txt")));
  }
}

TEST(SetupJournal, ALiveWritersTemporaryIsLeftToIt) {
  SetupMachine m;
  fs::create_directories(m.data("backup"));
  const fs::path tmp = m.data("blocked.txt.0123456789abcdef.aurvik-tmp");
  bool there_while_held = false;
  std::thread sweep;
  {
    auto lock = common::MachineLock::take(aurvik::MACHINE_DATA_FILES_MUTEX, 0);
    ASSERT_TRUE(lock);
    std::ofstream(tmp, std::ios::binary) << "{0.0.0.00000000}.{a}\n";
    sweep = std::thread([] { aurvik::clear_machine_data_temporaries(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    there_while_held = fs::exists(tmp);
    // The writer ends as writers do: its temporary takes the file's name.
    fs::rename(tmp, m.data("blocked.txt"));
  }
  sweep.join();
  EXPECT_TRUE(there_while_held) << "removed under a writer that held the folder";
  EXPECT_EQ(testsupport::read_text(m.data("blocked.txt")), "{0.0.0.00000000}.{a}\n");
}

} // namespace
