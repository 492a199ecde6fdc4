#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diag/day_counts.hpp"
#include "diag/diag_store.hpp"
#include "diag_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using aurvik::load_diag_store;
using aurvik::save_diag_store;
using aurvik::Stored;

const std::string EMPTY_TEXT =
    R"({"day":"","counts":{},"pending":[],"crashes":[],"good":[],"good_engine":null,)"
    R"("strikes":{},"off_until":{},"flags_off":[],"flags_live":[],"flags_at":0})";

class DiagStore : public diagtest::DiagTest {};

TEST_F(DiagStore, PathIsInTheDataFolderAndAbsentWithoutOne) {
  EXPECT_EQ(aurvik::diag_store_path(app), data() / "diag.json");
  app->data_dir.clear();
  EXPECT_FALSE(aurvik::diag_store_path(app));
  EXPECT_FALSE(aurvik::diag_store_path(nullptr));
}

TEST_F(DiagStore, NoFileLoadsEmptyAndSavingWritesTheEmptyLine) {
  EXPECT_EQ(load_diag_store(app), Stored{});
  save_diag_store(app, load_diag_store(app)); // creates the data folder too
  EXPECT_EQ(read("diag.json"), EMPTY_TEXT);
  EXPECT_FALSE(fs::exists(data() / "diag.json.tmp"));
}

TEST_F(DiagStore, SavedRecordLoadsBack) {
  Stored s;
  s.day = diagtest::START_DAY;
  s.counts["s42"] = {1, 2, 3};
  s.crashes = {5, 6};
  s.good_engine = "1.4.2";
  save_diag_store(app, s);
  EXPECT_EQ(load_diag_store(app), s);
}

TEST_F(DiagStore, UnknownMembersAreDroppedAtTheNextSave) {
  write("diag.json", R"({"day":"","counts":{},"pending":[],"crashes":[7],"later":{"x":1}})");
  Stored s = load_diag_store(app);
  EXPECT_EQ(s.crashes, std::vector<uint64_t>{7});
  save_diag_store(app, s);
  EXPECT_EQ(read("diag.json")->find("later"), std::string::npos);
}

TEST_F(DiagStore, AnyGarbageLoadsEmptyAndTheNextSaveIsValid) {
  std::string binary;
  for (int i = 0; i < 512; ++i)
    binary.push_back(char((i * 7919) & 0xFF));
  const std::string cases[] = {
      binary,
      std::string("\0\0\0\0", 4),
      "\xEF\xBB\xBF{\"day\":\"\",\"counts\":{},\"pending\":[],\"crashes\":[]}",
      "{\"day\":\"\xC3\x28\",\"counts\":{},\"pending\":[],\"crashes\":[]}",
      R"({"day":"","counts":{},"pending":[],"crashes":[1],"crashes":[2]})",
      R"({"day":"","counts":{},"pending":[],"crashes":[1]} trailing)",
      R"({"day":"","counts":{},"pending":[])",
      std::string(100000, '['),
      "",
      std::string(R"({"day":"","counts":{},"pending":[],"crashes":[1]})") + '\0' + "junk",
  };
  for (const auto& text : cases) {
    write("diag.json", text);
    EXPECT_EQ(load_diag_store(app), Stored{}) << text.substr(0, 60);
    Stored s;
    aurvik::bump_day_count(s, "c01", aurvik::DayCounter::Shown);
    save_diag_store(app, s);
    auto saved = read("diag.json");
    ASSERT_TRUE(saved);
    auto parsed = aurvik::parse_stored(*saved);
    ASSERT_TRUE(parsed.ok()) << *saved;
    EXPECT_EQ(*parsed, s);
  }
}

TEST_F(DiagStore, FolderInPlaceOfTheFileLoadsEmptyAndIsLeftAlone) {
  fs::create_directories(data() / "diag.json" / "inner");
  EXPECT_EQ(load_diag_store(app), Stored{});
  Stored s;
  s.crashes = {1};
  save_diag_store(app, s); // must not throw or remove the folder
  EXPECT_TRUE(fs::is_directory(data() / "diag.json" / "inner"));
  EXPECT_FALSE(fs::exists(data() / "diag.json.tmp"));
  EXPECT_EQ(load_diag_store(app), Stored{});
}

TEST_F(DiagStore, FailedWriteKeepsThePreviousFile) {
  Stored s;
  s.crashes = {42};
  save_diag_store(app, s);
  // A full disk under the temporary file, then a rename the system refuses.
  for (const char* step : {"WriteFile:diag.json", "MoveFileExW:diag.json"}) {
    SCOPED_TRACE(step);
    testsupport::force_fault(step, 112);
    save_diag_store(app, Stored{});
    testsupport::force_fault(step, 0);
    EXPECT_EQ(load_diag_store(app), s);
    EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator{}), 1);
  }
}

TEST_F(DiagStore, NoDataFolderWritesNothing) {
  const fs::path folder = data();
  app->data_dir.clear();
  Stored s;
  s.crashes = {1};
  save_diag_store(app, s);
  EXPECT_EQ(load_diag_store(app), Stored{});
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DiagStore, CyclesOfManyThreadsLoseNoChange) {
  constexpr int THREADS = 8, EACH = 25;
  std::vector<std::thread> threads;
  threads.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < EACH; ++i)
        aurvik::with_diag_store(app, [](Stored& s) { s.crashes.push_back(s.crashes.size()); });
    });
  for (auto& th : threads)
    th.join();
  Stored s = load_diag_store(app);
  ASSERT_EQ(s.crashes.size(), size_t(THREADS * EACH));
  for (size_t i = 0; i < s.crashes.size(); ++i)
    EXPECT_EQ(s.crashes[i], i);
}

TEST_F(DiagStore, CycleReturnsWhatTheChangeReturns) {
  int n = aurvik::with_diag_store(app, [](Stored& s) {
    s.flags_at = 9;
    return 3;
  });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(load_diag_store(app).flags_at, 9u);
}

} // namespace
