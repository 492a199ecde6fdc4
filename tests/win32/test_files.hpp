#pragma once
// Whole-file reads and writes for the Windows tests, through the backend's own
// calls so that what a test sees is what the program would. The read is the
// one all tests share.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.hpp"
#include "support/file_bytes.hpp"

namespace testwin {

using testsupport::read_bytes;

inline void put(const std::filesystem::path& path, const std::string& bytes) {
  ASSERT_TRUE(platform::create_folders(path.parent_path()));
  ASSERT_TRUE(platform::write_whole_file(path, bytes));
}

} // namespace testwin
