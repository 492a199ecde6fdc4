// Listing a folder and removing a tree on the simulated machine, as the
// Windows calls behave: links are entries of their own and never followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder_cases.hpp"
#include "machine_fixture.hpp"
#include "platform/file_io.hpp"

namespace {

namespace fs = std::filesystem;
using foldercases::file;
using foldercases::names;

class Folders : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    dir = c("Data");
    outside = c("Outside");
    foldercases::fill(dir);
    file(outside / "keep.txt");
  }
  fs::path dir;
  fs::path outside;
};

TEST_F(Folders, ListingNamesEveryEntryOnceAndFailsAsWindowsDoes) {
  fs::create_directory_symlink(outside, dir / "link"); // listed, not entered
  auto listed = platform::list_folder(dir);
  ASSERT_TRUE(listed);
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"a.txt", "empty", "link", "sub"}));
  for (const fs::path& p : *listed)
    EXPECT_EQ(p.parent_path(), dir);
  auto empty = platform::list_folder(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  for (const auto& c : foldercases::listing_failures(dir)) {
    SCOPED_TRACE(c.what);
    auto listed = platform::list_folder(c.folder);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().code, c.code);
  }
  testsupport::force_fault("FindFirstFileW", 5);
  auto refused = platform::list_folder(dir);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 5u);
}

TEST_F(Folders, RemovingATreeTakesAllBelowItAndNothingBeyondALink) {
  auto trees = foldercases::trees();
  trees.push_back({"a link to a folder outside", [this](const fs::path& p) {
                     file(p / "a.txt");
                     fs::create_directory_symlink(outside, p / "link");
                   }});
  trees.push_back({"the path itself a link",
                   [this](const fs::path& p) { fs::create_directory_symlink(outside, p); }});
  for (const auto& c : trees) {
    SCOPED_TRACE(c.what);
    const fs::path tree = dir / "tree";
    c.make(tree);
    EXPECT_TRUE(platform::remove_tree(tree));
    EXPECT_EQ(platform::path_kind(tree), platform::PathKind::Missing);
    EXPECT_EQ(platform::path_kind(outside / "keep.txt"), platform::PathKind::File);
  }
}

TEST_F(Folders, AForcedFaultLeavesTheTreeWhole) {
  file(dir / "tree" / "a.txt");
  testsupport::force_fault("RemoveDirectoryW:tree", 32);
  auto removed = platform::remove_tree(dir / "tree");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, 32u);
  EXPECT_EQ(platform::path_kind(dir / "tree" / "a.txt"), platform::PathKind::File);
}

} // namespace
