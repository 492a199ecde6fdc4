// Listing a folder and removing a tree on the simulated machine, as the
// Windows calls behave: links are entries of their own and never followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "machine_fixture.hpp"
#include "platform/file_io.hpp"

namespace {

namespace fs = std::filesystem;

class Folders : public testsupport::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    dir = c("Data");
    outside = c("Outside");
    fs::create_directories(dir);
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
  }
  void file(const fs::path& p) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path dir;
  fs::path outside;
};

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths)
    out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Folders, ListingNamesEveryEntryOnce) {
  file(dir / "a.txt");
  file(dir / "sub" / "deep.txt"); // only "sub" itself is listed
  fs::create_directory_symlink(outside, dir / "link");
  auto listed = platform::list_folder(dir);
  ASSERT_TRUE(listed);
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"a.txt", "link", "sub"}));
  for (const fs::path& p : *listed)
    EXPECT_EQ(p.parent_path(), dir);

  fs::create_directories(c("Empty"));
  auto empty = platform::list_folder(c("Empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(Folders, ListingFailsAsWindowsDoes) {
  file(dir / "a.txt");
  struct Case {
    const char* what;
    fs::path folder;
    uint32_t code;
  };
  const Case cases[] = {
      {"nothing there", c("Missing"), platform::ERROR_PATH_NOT_FOUND_CODE},
      {"below a missing folder", c("Missing/deeper"), platform::ERROR_PATH_NOT_FOUND_CODE},
      {"a file", dir / "a.txt", platform::ERROR_DIRECTORY_CODE},
  };
  for (const auto& c : cases) {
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
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&) {}},
      {"an empty folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"a file", [this](const fs::path& p) { file(p); }},
      {"nested folders and files",
       [this](const fs::path& p) {
         file(p / "a.txt");
         file(p / "sub" / "b.txt");
         fs::create_directories(p / "sub" / "empty");
       }},
      {"a link to a folder outside",
       [this](const fs::path& p) {
         file(p / "a.txt");
         fs::create_directory_symlink(outside, p / "link");
       }},
      {"the path itself a link",
       [this](const fs::path& p) { fs::create_directory_symlink(outside, p); }},
  };
  for (const auto& c : cases) {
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
