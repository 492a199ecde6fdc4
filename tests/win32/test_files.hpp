#pragma once
// Whole-file reads and writes for the Windows tests, through the backend's own
// calls so that what a test sees is what the program would.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.hpp"

namespace testwin {

inline std::optional<std::string> slurp(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, 64 << 20);
  return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
}

inline void put(const std::filesystem::path& path, const std::string& bytes) {
  ASSERT_TRUE(platform::create_folders(path.parent_path()));
  ASSERT_TRUE(platform::write_whole_file(path, bytes));
}

} // namespace testwin
