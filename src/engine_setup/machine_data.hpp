#pragma once
// The machine-wide data folder (%ProgramData%\Aurvik), where the elevated
// runs keep their files (blocked.txt: blocked_list.hpp).
#include <optional>
#include <string>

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

// A Windows folder text joined with one more name (one backslash between).
std::string join_windows_path(std::string folder, const std::string& name);

} // namespace aurvik
