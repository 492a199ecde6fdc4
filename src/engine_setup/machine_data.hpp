#pragma once
// The machine-wide data folder (%ProgramData%\Aurvik) and the list of devices
// on which the engine must not be put again (blocked.txt in that folder).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The entries of a blocked.txt text: lines split at line feeds (a carriage
// return before one dropped), trimmed, empty lines and "#" comments skipped;
// file order, duplicates kept.
std::vector<std::string> parse_blocked_lines(std::string_view text);
// The entries of the machine's blocked.txt; empty when it is missing,
// unreadable or not UTF-8.
std::vector<std::string> read_blocked_list();

} // namespace aurvik
