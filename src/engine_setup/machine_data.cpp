#include "engine_setup/machine_data.hpp"

#include "engine_setup/device_backup.hpp"
#include "platform/env.hpp"
#include "platform/text.hpp"

namespace aurvik {
namespace {

// A writer holds the mutex for a few milliseconds; a wait this long means
// the holder hangs.
constexpr uint64_t MACHINE_DATA_FILES_WAIT_MS = 10000;

} // namespace

std::string join_windows_path(std::string folder, const std::string& name) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
    folder.push_back('\\');
  return folder + name;
}

bool is_absolute_windows_path(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  // "X:\..." names a place on a drive; "X:name" and "\name" are relative
  // to the drive's or the process's current folder.
  if (path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
      separator(path[2]))
    return true;
  // "\\server\share\...", a folder of the network.
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

std::string machine_data_dir() {
  auto base = platform::env_var("ProgramData");
  // An empty value would make the folder relative to wherever the process
  // runs; it counts as unset.
  if (!base || base->empty() || platform::sanitize_utf8(*base) != *base)
    return "C:\\ProgramData\\Aurvik";
  return join_windows_path(*base, "Aurvik");
}

std::optional<std::string> refuse_admin_folder(const char* what, const std::string& folder,
                                               platform::FolderUsers users, bool make) {
  const auto path = platform::host_path(folder);
  const char* why = nullptr;
  const platform::FolderCheck check =
      make ? platform::make_admin_folder(path, users) : platform::check_admin_folder(path);
  switch (check) {
  case platform::FolderCheck::Ours:
    return std::nullopt;
  case platform::FolderCheck::Link:
    why = "it is a link";
    break;
  case platform::FolderCheck::OtherOwner:
    why = "it belongs to another account";
    break;
  case platform::FolderCheck::NotFolder:
    why = "it is not a folder";
    break;
  case platform::FolderCheck::Missing:
    if (!make)
      return std::nullopt;
    why = "it cannot be made";
    break;
  case platform::FolderCheck::Unknown:
    why = "it cannot be checked";
    break;
  }
  return std::string(what) + " " + platform::sanitize_utf8(folder) + " refused: " + why;
}

std::optional<std::string> refuse_machine_folder(bool make) {
  return refuse_admin_folder("machine data folder", machine_data_dir(),
                             platform::FolderUsers::AddFiles, make);
}

platform::OsStatus write_machine_data_file(const std::filesystem::path& path,
                                           std::string_view bytes, const common::WholeWrite& how) {
  auto lock = common::MachineLock::take(MACHINE_DATA_FILES_MUTEX, MACHINE_DATA_FILES_WAIT_MS);
  if (!lock)
    return platform::fail(lock.error());
  return common::write_file_whole(path, bytes, how);
}

void clear_machine_data_temporaries() {
  std::vector<std::filesystem::path> folders;
  for (const std::string& folder : {machine_data_dir(), backup_folder()}) {
    const auto path = platform::host_path(folder);
    if (platform::check_admin_folder(path) == platform::FolderCheck::Ours)
      folders.push_back(path);
  }
  if (!folders.empty())
    (void)common::hold_folder_writes(MACHINE_DATA_FILES_MUTEX, folders, MACHINE_DATA_FILES_WAIT_MS);
}

} // namespace aurvik
