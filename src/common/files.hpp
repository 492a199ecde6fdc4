#pragma once
// File helpers shared by the areas that keep files.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace common {

// Reads a whole regular file; none when it is missing, not a regular file
// (a folder, say) or unreadable, or larger than max_bytes.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     size_t max_bytes = 64 * 1024 * 1024);
// Writes the bytes in place (truncating); the error, if any.
std::error_code write_file(const std::filesystem::path& path, const std::string& bytes);
// Writes to `tmp` and renames it over `path`; on any failure the temporary
// file is removed and `path` is left as it was.
std::error_code write_file_via(const std::filesystem::path& path,
                               const std::filesystem::path& tmp, const std::string& bytes);

} // namespace common
