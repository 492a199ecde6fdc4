#include "engine_setup/engine_files.hpp"

#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

// A writer holds the engine files for a few milliseconds; a wait this long
// means the holder hangs, and the write fails rather than hang too.
constexpr uint64_t ENGINE_FILES_WAIT_MS = 10000;

bool is_folder(const std::string& windows_path) {
  return platform::target_kind(platform::host_path(windows_path)) == platform::PathKind::Folder;
}

} // namespace

std::vector<std::string> engine_config_dirs() {
  std::vector<std::string> out;
  if (auto key = open_hklm_key(ENGINE_KEY, KEY_READ_64)) {
    // Taken literally: a path with environment references in it is not one.
    if (auto path = read_text(*key, "ConfigPath");
        path && is_absolute_windows_path(*path) && is_folder(*path))
      out.push_back(*path);
  }
  if (auto install = engine_install_dir()) {
    std::string folder = join_windows_path(*install, ENGINE_CONFIG_FOLDER);
    std::error_code ec;
    if (out.empty() ||
        !fs::equivalent(platform::host_path(out.front()), platform::host_path(folder), ec))
      out.push_back(std::move(folder));
  }
  return out;
}

std::optional<std::string> engine_config_dir() {
  auto folders = engine_config_dirs();
  if (folders.empty())
    return std::nullopt;
  return std::move(folders.front());
}

platform::Status<std::string> write_file_replacing(const fs::path& target, std::string_view bytes) {
  if (auto written = common::write_file_whole(target, bytes); !written)
    return platform::fail(written.error().text());
  return {};
}

platform::Result<common::MachineLock, std::string> hold_engine_files(
    const std::vector<fs::path>& folders) {
  auto lock = common::hold_folder_writes(ENGINE_FILES_MUTEX, folders, ENGINE_FILES_WAIT_MS);
  if (!lock)
    return platform::fail(lock.error().text());
  return std::move(*lock);
}

} // namespace aurvik
