#pragma once
// Where the program finds the Windows tools it runs: always in the System32
// folder the system reports, never through PATH.
#include <optional>
#include <string>

#include "common/program_run.hpp"
#include "platform/result.hpp"

namespace aurvik {

// The path of `file_name` in the System32 folder ("C:\\Windows\\System32" when
// the system cannot say).
std::string system32_path(const std::string& file_name);
// WindowsPowerShell\v1.0\powershell.exe under System32.
std::string powershell_path();
// That PowerShell running one -Command script, without profile or prompts; its
// output is discarded and the wait has no end unless the caller sets them.
common::ProgramCall powershell_call(const std::string& script);
// The running executable's own path as a Windows text, or the system's error
// text when it cannot be found.
platform::Result<std::string, std::string> own_executable_path();
// The folder of a Windows path text (everything before its last backslash or
// slash); none when it has no folder part.
platform::Result<std::string, std::string> parent_folder(const std::string& path);

// The per-user data folder found through %APPDATA% alone, for the modes that
// run without the shell (its path service is not started there): APPDATA
// joined with the application identifier. None when APPDATA is unset or empty.
std::optional<std::string> appdata_data_folder();

} // namespace aurvik
