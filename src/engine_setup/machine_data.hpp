#pragma once
// The machine-wide data folder (%ProgramData%\Aurvik) and the list of devices
// on which the engine must not be put again (blocked.txt in that folder).
#include <string>
#include <string_view>
#include <vector>

namespace aurvik {

// The folder as a Windows text: %ProgramData% (C:\ProgramData when it is unset
// or empty) joined with "Aurvik".
std::string machine_data_dir();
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
