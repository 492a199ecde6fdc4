#include "engine_setup/machine_data.hpp"

#include "platform/env.hpp"
#include "platform/text.hpp"

namespace aurvik {

std::string join_windows_path(std::string folder, const std::string& name) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
    folder.push_back('\\');
  return folder + name;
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

} // namespace aurvik
