#pragma once
// Whole-file reads for tests, of any file the test looks at (the machine's
// drive, logs, fixtures, /proc). Header-only, so that the Windows tests, which
// link no test support library, take the same one.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#ifdef _WIN32
#include "platform/file_io.hpp"
#endif

namespace testsupport {

// The file's bytes as they are; none when there is no regular file at the
// path or it cannot be opened.
inline std::optional<std::string> read_bytes(const std::filesystem::path& path) {
#ifdef _WIN32
  // Through the backend's own call, which shares the file for writing and
  // deleting too: a test's read never makes the program's replacing rename
  // of that file fail.
  auto bytes = platform::read_whole_file(path, 64 << 20);
  return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
#else
  // Not through the simulated backend: its forced faults are for the program,
  // and a test still reads the files while a ReadFile fault is set.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
#endif
}

// The file's bytes, empty when there is none.
inline std::string read_text(const std::filesystem::path& path) {
  return read_bytes(path).value_or(std::string());
}

} // namespace testsupport
