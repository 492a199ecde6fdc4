#pragma once
// Where the program finds the Windows tools it runs: always in the System32
// folder the system reports, never through PATH.
#include <string>

namespace aurvik {

// The path of `file_name` in the System32 folder ("C:\\Windows\\System32" when
// the system cannot say).
std::string system32_path(const std::string& file_name);
// WindowsPowerShell\v1.0\powershell.exe under System32.
std::string powershell_path();

} // namespace aurvik
