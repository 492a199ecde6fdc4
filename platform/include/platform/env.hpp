#pragma once
// Environment, folders and paths.
//
// Paths that the system reports (System32, %ProgramData%, %APPDATA%, registry
// values) are Windows texts such as "C:\\ProgramData\\Aurvik". Code that opens a
// file always turns the text into a filesystem path with host_path(), which on
// the simulated machine maps the drive onto the machine's folder.
#include "platform/error.hpp"
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// GetEnvironmentVariableW: the variable's value (possibly empty), or none.
std::optional<std::string> env_var(const std::string& name);
void set_env_var(const std::string& name, const std::string& value);

// GetSystemDirectoryW into the given buffer of `size` UTF-16 units: returns the
// number of units written without the terminating zero, 0 on failure, or the
// size needed (including the zero) when the buffer is too small.
uint32_t get_system_directory(char16_t* buffer, uint32_t size);

// SHGetKnownFolderPath(FOLDERID_RoamingAppData) for the current token.
OsResult<std::string> roaming_appdata_folder();
// GetTempPathW: the temporary folder, with a trailing backslash.
std::string temp_folder();
// GetDiskFreeSpaceExW: bytes free to the caller on the volume holding `path`.
OsResult<uint64_t> free_disk_bytes(const std::string& path);

// A Windows path text (or a path already on this host) as a filesystem path.
std::filesystem::path host_path(const std::string& windows_path);
// The inverse for paths inside the simulated machine; other paths unchanged.
std::string windows_path(const std::filesystem::path& host);

// The process's arguments as UTF-8, the program's own name first: on Windows
// from the wide command line (main's own arguments are in the ANSI code page
// there), elsewhere main's arguments as they are.
std::vector<std::string> process_arguments(int argc, char** argv);

// The running executable's path, as a host path.
std::filesystem::path current_exe_path();
uint32_t current_pid();

} // namespace platform
