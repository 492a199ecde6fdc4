// Listing a folder and removing a tree through the Windows calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "wine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform;

class WindowsFolders : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("aurvik-folders-" + std::to_string(current_pid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void file(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path dir;
};

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths)
    out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(WindowsFolders, ListingNamesEveryEntryOnceAndFailsAsTheSystemDoes) {
  file(dir / "a.txt");
  file(dir / "sub" / "deep.txt");
  fs::create_directories(dir / "empty");
  auto listed = list_folder(dir);
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"a.txt", "empty", "sub"}));
  for (const fs::path& p : *listed)
    EXPECT_EQ(p.parent_path(), dir);
  auto empty = list_folder(dir / "empty");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->empty());

  struct Case {
    const char* what;
    fs::path folder;
    uint32_t code;
  };
  const Case cases[] = {
      {"nothing there", dir / "missing", ERROR_PATH_NOT_FOUND_CODE},
      {"below a missing folder", dir / "missing" / "deeper", ERROR_PATH_NOT_FOUND_CODE},
      {"a file", dir / "a.txt", ERROR_DIRECTORY_CODE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(testwin::code_of(list_folder(c.folder)), c.code);
  }
}

TEST_F(WindowsFolders, RemovingATreeTakesAllBelowIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&) {}},
      {"an empty folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"a file", [](const fs::path& p) { file(p); }},
      {"nested folders and a read-only file",
       [](const fs::path& p) {
         file(p / "a.txt");
         file(p / "sub" / "b.txt");
         fs::create_directories(p / "sub" / "empty");
         ASSERT_TRUE(::SetFileAttributesW((p / "sub" / "b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
       }},
  };
  for (const auto& c : cases) {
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

} // namespace
