#pragma once
// The machine-wide data folder (%ProgramData%\Aurvik), where the elevated
// runs keep their files (blocked.txt: blocked_list.hpp).
#include <optional>
#include <string>
#include <string_view>

#include "common/files.hpp"
#include "platform/file_io.hpp"

namespace aurvik {

// The folder as a Windows text: %ProgramData% (C:\ProgramData when it is unset
// or empty) joined with "Aurvik".
std::string machine_data_dir();
// A folder that the elevated runs write in, made (or given its access list
// again) with `make`, else only looked at, where nothing there is no refusal.
// None when it may be used; otherwise why it is refused, as a setup.log line
// ("{what} {folder} refused: ..."): a link, a junction or a folder of another
// account is never read or written through.
std::optional<std::string> refuse_admin_folder(const char* what, const std::string& folder,
                                               platform::FolderUsers users, bool make);
// The machine data folder, in which users may add files (the repair request).
std::optional<std::string> refuse_machine_folder(bool make);

// "X:\..." or "\\server\share...": a path that names one place whatever
// the process's current folder. An empty text, "name", "X:name" and "\name"
// are relative.
bool is_absolute_windows_path(std::string_view path);
// Every whole-file writer of the machine data folder and of its backup
// folder, in any process, holds this mutex while it writes there, so that a
// run clearing stopped writers' temporaries never takes a live one.
inline constexpr const char* MACHINE_DATA_FILES_MUTEX = "Global\\AurvikMachineDataFiles";
// common::write_file_whole while that mutex is held; its error when another
// process kept the mutex too long.
platform::OsStatus write_machine_data_file(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           const common::WholeWrite& how = {});
// Removes the temporaries that stopped writers left in the machine data
// folder and its backup folder, each only when it is a folder of ours (never
// through a link). For the elevated runs, after their folder checks.
void clear_machine_data_temporaries();

// A Windows folder text joined with one more name (one backslash between).
std::string join_windows_path(std::string folder, const std::string& name);

} // namespace aurvik
