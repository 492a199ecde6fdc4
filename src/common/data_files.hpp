#pragma once
// The program's own files in its per-user data folder (diag.json,
// report.json, install.json): where each is, read whole, written whole.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace common {

// data_dir/<name> on this host; none without a handle or a data folder.
std::optional<std::filesystem::path> data_file_path(const platform::AppHandle& app,
                                                    std::string_view name);
// The whole file; none when there is no path, or it is missing, unreadable or
// larger than max_bytes.
std::optional<std::string> read_data_file(const platform::AppHandle& app, std::string_view name,
                                          size_t max_bytes = 64 * 1024 * 1024);
// Writes the file whole or not at all (write_file_whole), the data folder made
// first; false when there is no path or it could not be written.
bool write_data_file(const platform::AppHandle& app, std::string_view name, std::string_view bytes);

} // namespace common
