#pragma once
// The golden files of the C++ tests (under tests/fixtures): a test compares its
// output with one, and a run with AURVIK_WRITE_GOLDEN=1 writes the output there
// instead, to be read in the difference before it is committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

inline bool writing_goldens() {
  const char* w = std::getenv("AURVIK_WRITE_GOLDEN");
  return w && *w == '1';
}

inline void expect_golden_file(const std::filesystem::path& path, const std::string& actual) {
  if (writing_goldens()) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is missing (AURVIK_WRITE_GOLDEN=1 writes it)";
  const std::string expected{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(actual, expected) << "golden file " << path;
}

} // namespace testsupport
