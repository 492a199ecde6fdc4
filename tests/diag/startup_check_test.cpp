#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diag/diag_store.hpp"
#include "diag/startup_check.hpp"
#include "diag_fixture.hpp"
#include "machine_fixture.hpp"
#include "report/report_queue.hpp"

namespace {

namespace fs = std::filesystem;
using aurvik::load_diag_store;
using aurvik::load_report_queue;
using aurvik::startup_crash_check;
using diagtest::START_DAY;
using diagtest::START_UNIX;

const std::string EMPTY_TEXT =
    R"({"day":"","counts":{},"pending":[],"crashes":[],"good":[],"good_engine":null,)"
    R"("strikes":{},"off_until":{},"flags_off":[],"flags_live":[],"flags_at":0})";

class StartupCheck : public diagtest::DiagTest {
protected:
  std::vector<std::string> event_kinds() const {
    std::vector<std::string> kinds;
    for (const auto& e : load_report_queue(app).ev)
      kinds.push_back(e.value("k", ""));
    return kinds;
  }
};

TEST_F(StartupCheck, FirstStartWritesTheEmptyStoreAndCountsOneRun) {
  startup_crash_check(app);
  EXPECT_FALSE(state().unclean_exit.get());
  EXPECT_EQ(read("diag.json"), EMPTY_TEXT); // the diagnostic day is not rolled here
  auto queue = load_report_queue(app);
  EXPECT_EQ(queue.day, START_DAY);
  EXPECT_EQ(queue.runs, 1u);
  EXPECT_TRUE(queue.ev.empty());
  EXPECT_EQ(read("running.flag"), std::to_string(START_UNIX));
}

TEST_F(StartupCheck, FlagLeftBehindRecordsOneCrashWhateverTheStatisticsSwitch) {
  for (bool stats : {false, true}) {
    fs::remove_all(data());
    write("running.flag", "123");
    aurvik::set_statistics(app, stats);
    state().unclean_exit.set(false);
    set_clock(START_UNIX + 10);
    startup_crash_check(app);
    EXPECT_TRUE(state().unclean_exit.get()) << stats;
    EXPECT_EQ(load_diag_store(app).crashes, std::vector<uint64_t>{START_UNIX + 10}) << stats;
    auto queue = load_report_queue(app);
    ASSERT_EQ(queue.ev.size(), 1u) << stats;
    EXPECT_EQ(queue.ev[0]["k"], "crash");
    EXPECT_EQ(queue.ev[0].size(), 3u) << queue.ev[0].dump(); // "k" and the queue's "n", "t"
    EXPECT_EQ(queue.runs, 1u);
    EXPECT_EQ(read("running.flag"), std::to_string(START_UNIX + 10));
  }
}

TEST_F(StartupCheck, CrashComesAfterTheHealthEventOfTheDayRoll) {
  startup_crash_check(app); // yesterday's start, never cleanly ended
  set_clock(START_UNIX + 86400);
  startup_crash_check(app);
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"health", "crash"}));
  EXPECT_EQ(load_report_queue(app).runs, 1u);
}

TEST_F(StartupCheck, CrashesOutsideTheDayWindowAreDropped) {
  constexpr uint64_t now = START_UNIX;
  struct Case {
    uint64_t t;
    bool kept;
  } cases[] = {
      {now - 86400, false}, {now - 86401, false}, {0, false},       {now - 86399, true},
      {now - 50, true},     {now, true},          {now + 50, true}, // later than now: age 0
  };
  aurvik::Stored s;
  std::vector<uint64_t> expected;
  for (const auto& c : cases) {
    s.crashes.push_back(c.t);
    if (c.kept)
      expected.push_back(c.t);
  }
  aurvik::save_diag_store(app, s);
  startup_crash_check(app); // clean start: nothing appended
  EXPECT_EQ(load_diag_store(app).crashes, expected);
}

TEST_F(StartupCheck, TwoCleanStartsOnTheSameDayCountTwoRuns) {
  startup_crash_check(app);
  fs::remove(data() / "running.flag"); // the clean exit
  set_clock(START_UNIX + 3600);
  startup_crash_check(app);
  EXPECT_EQ(load_report_queue(app).runs, 2u);
  EXPECT_TRUE(load_diag_store(app).crashes.empty());
  EXPECT_FALSE(state().unclean_exit.get());
}

TEST_F(StartupCheck, FolderNamedRunningFlagCountsAsNone) {
  fs::create_directories(data() / "running.flag");
  startup_crash_check(app);
  EXPECT_FALSE(state().unclean_exit.get());
  EXPECT_TRUE(load_diag_store(app).crashes.empty());
  EXPECT_TRUE(event_kinds().empty());
  EXPECT_EQ(load_report_queue(app).runs, 1u);
  EXPECT_TRUE(fs::is_directory(data() / "running.flag")); // writing the flag failed silently
}

TEST_F(StartupCheck, AFailedWriteKeepsThatFileAndTheOthersAreStillWritten) {
  const char* files[] = {"running.flag", "diag.json", "report.json"};
  const std::pair<const char*, const char*> cases[] = {
      // the forced fault, the file that then stays as it was
      {"WriteFile:running.flag", "running.flag"}, {"WriteFile:diag.json", "diag.json"},
      {"MoveFileExW:diag.json", "diag.json"},     {"WriteFile:report.json", "report.json"},
      {"MoveFileExW:report.json", "report.json"},
  };
  for (const auto& [fault, kept] : cases) {
    SCOPED_TRACE(fault);
    fs::remove_all(data());
    write("running.flag", "123"); // the last run was killed
    aurvik::save_diag_store(app, {});
    aurvik::save_report_queue(app, {});
    std::map<std::string, std::optional<std::string>> before;
    for (const char* f : files)
      before[f] = read(f);
    testsupport::force_fault(fault, 112);
    startup_crash_check(app);
    testsupport::force_fault(fault, 0);
    EXPECT_TRUE(state().unclean_exit.get());
    for (const char* f : files)
      EXPECT_EQ(read(f) == before[f], std::string(f) == kept) << f;
    size_t names = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(data()))
      ++names;
    EXPECT_EQ(names, std::size(files)) << "no temporary is left";
  }
}

TEST_F(StartupCheck, AFlagThatCannotBeAskedAboutCountsAsNone) {
  write("running.flag", "123");
  testsupport::force_fault("GetFileAttributesExW:running.flag", 5);
  startup_crash_check(app);
  testsupport::force_fault("GetFileAttributesExW:running.flag", 0);
  EXPECT_FALSE(state().unclean_exit.get());
  EXPECT_TRUE(load_diag_store(app).crashes.empty());
  EXPECT_EQ(read("running.flag"), std::to_string(START_UNIX));
}

TEST_F(StartupCheck, NoDataFolderDoesNothing) {
  const fs::path folder = data();
  state().unclean_exit.set(false);
  app->data_dir.clear();
  startup_crash_check(app);
  EXPECT_FALSE(state().unclean_exit.get());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(StartupCheck, BrokenDiagStoreStillLetsTheRestHappen) {
  // A garbage file is replaced by a valid store; a folder in its place stays,
  // and the report queue and the flag are written all the same.
  for (bool folder : {false, true}) {
    fs::remove_all(data());
    if (folder)
      fs::create_directories(data() / "diag.json");
    else
      write("diag.json", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    write("running.flag", "");
    startup_crash_check(app);
    EXPECT_TRUE(state().unclean_exit.get()) << folder;
    EXPECT_EQ(event_kinds(), std::vector<std::string>{"crash"}) << folder;
    EXPECT_EQ(read("running.flag"), std::to_string(START_UNIX)) << folder;
    if (folder) {
      EXPECT_TRUE(fs::is_directory(data() / "diag.json"));
    } else {
      auto stored = aurvik::parse_stored(read("diag.json").value_or(""));
      ASSERT_TRUE(stored.ok());
      EXPECT_EQ(stored->crashes, std::vector<uint64_t>{START_UNIX});
    }
  }
}

} // namespace
