// Listing a folder and removing a tree through the Windows calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../platform/folder_cases.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "support/file_bytes.hpp"
#include "wine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using foldercases::file;
using foldercases::names;

class WindowsFolders : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("aurvik-folders-" + std::to_string(current_pid()));
    fs::remove_all(dir);
    foldercases::fill(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(WindowsFolders, ListingNamesEveryEntryOnceAndFailsAsTheSystemDoes) {
  auto listed = list_folder(dir);
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"a.txt", "empty", "sub"}));
  for (const fs::path& p : *listed)
    EXPECT_EQ(p.parent_path(), dir);
  auto empty = list_folder(dir / "empty");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->empty());

  for (const auto& c : foldercases::listing_failures(dir)) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(testwin::code_of(list_folder(c.folder)), c.code);
  }
}

TEST_F(WindowsFolders, RemovingATreeTakesAllBelowIt) {
  auto trees = foldercases::trees();
  trees.push_back({"a read-only file in it", [](const fs::path& p) {
                     file(p / "a.txt");
                     ASSERT_TRUE(
                         ::SetFileAttributesW((p / "a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
                   }});
  for (const auto& c : trees) {
    SCOPED_TRACE(c.what);
    const fs::path tree = dir / "tree";
    c.make(tree);
    auto removed = remove_tree(tree);
    EXPECT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(path_kind(tree), PathKind::Missing);
  }
}

TEST_F(WindowsFolders, RemovingATreeNeverFollowsALink) {
  const fs::path outside = dir / "outside";
  file(outside / "keep.txt");
  const fs::path tree = dir / "tree";
  file(tree / "a.txt");
  if (!::CreateSymbolicLinkW((tree / "link").c_str(), outside.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged create */))
    GTEST_SKIP() << "no folder link can be made here (error " << ::GetLastError() << ")";
  auto removed = remove_tree(tree);
  EXPECT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(path_kind(tree), PathKind::Missing);
  EXPECT_EQ(path_kind(outside / "keep.txt"), PathKind::File);
}

// A held file (the update's checked installer until its elevated start) is
// started from its path as the elevation starts it, while no one may write,
// replace, move or delete it; once let go, all of that works again.
TEST_F(WindowsFolders, AHeldProgramStartsButCannotBeChangedUntilItIsLetGo) {
  const fs::path program = dir / "held.exe";
  const fs::path other = dir / "other.exe";
  ASSERT_TRUE(
      fs::copy_file(current_exe_path().parent_path() / "engine_installer_stand_in.exe", program));
  const std::string bytes = *testsupport::read_bytes(program);
  file(other);
  using Change = std::function<OsStatus()>;
  const std::pair<const char*, Change> changes[] = {
      {"written in place", [&] { return write_whole_file(program, "other"); }},
      {"replaced by another file", [&] { return rename_replacing(other, program); }},
      {"moved away", [&] { return rename_new(program, dir / "moved.exe"); }},
      {"deleted", [&] { return delete_file(program); }},
  };
  {
    auto held = hold_file(program);
    ASSERT_TRUE(held) << held.error().text();
    for (const auto& [what, change] : changes)
      EXPECT_FALSE(change()) << what;
    EXPECT_TRUE(testsupport::read_bytes(program) == bytes) << "the held file changed";
    // The stand-in says what it is and ends with 1.
    auto started = start_process(ProcessOptions{program.string(), {}});
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_EQ(started->wait(60000), std::optional<uint32_t>(1));
  }
  for (const auto& [what, change] : changes) {
    file(other);
    if (!fs::exists(program))
      file(program);
    EXPECT_TRUE(change()) << what;
  }
}

} // namespace
