#include "common/data_files.hpp"

#include "common/files.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace common {

std::optional<std::filesystem::path> data_file_path(const platform::AppHandle& app,
                                                    std::string_view name) {
  if (!app || app->data_dir.empty())
    return std::nullopt;
  return platform::host_path(app->data_dir) / std::string(name);
}

std::optional<std::string> read_data_file(const platform::AppHandle& app, std::string_view name,
                                          size_t max_bytes) {
  auto path = data_file_path(app, name);
  if (!path)
    return std::nullopt;
  return read_file(*path, max_bytes);
}

bool write_data_file(const platform::AppHandle& app, std::string_view name,
                     std::string_view bytes) {
  auto path = data_file_path(app, name);
  if (!path)
    return false;
  (void)platform::create_folders(path->parent_path());
  return bool(write_file_whole(*path, bytes));
}

} // namespace common
