#pragma once
// Whole-file operations that report a failure as the system does (CreateFileW,
// ReadFile/WriteFile, MoveFileExW, DeleteFileW, CreateDirectoryW), so the texts
// that reach the interface or a log read "{message} (os error {code})".
// Paths are host paths: turn a Windows text into one with host_path() first.
// On the simulated machine a test can force a failure of one call, on every
// file or on files of one name: settings.json "faults" {"MoveFileExW:config.txt": 32}.
#include "platform/error.hpp"
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// ERROR_FILE_EXISTS: what CreateFileW(CREATE_NEW) fails with.
inline constexpr uint32_t ERROR_FILE_EXISTS_CODE = 80;

// CreateFileW(CREATE_ALWAYS) and WriteFile: creates or truncates the file and
// writes every byte.
OsStatus write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// CreateFileW(CREATE_NEW) and WriteFile: writes a new file only; anything
// already at the path (a file, a folder, a link) gives ERROR_FILE_EXISTS and is
// left untouched.
OsStatus write_new_file(const std::filesystem::path& path, std::string_view bytes);
// CreateFileW(OPEN_EXISTING) and ReadFile: the whole file. ERROR_FILE_NOT_FOUND
// when it is missing, ERROR_ACCESS_DENIED for a folder, ERROR_NOT_ENOUGH_MEMORY
// when it is longer than max_bytes.
OsResult<std::string> read_whole_file(const std::filesystem::path& path, size_t max_bytes);
// CreateFileW(OPEN_ALWAYS, FILE_APPEND_DATA) and WriteFile: creates the file
// when it is missing and appends every byte at its end, in one write, so lines
// of two processes never mix.
OsStatus append_to_file(const std::filesystem::path& path, std::string_view bytes);
// GetFileAttributesExW: the size of a file; ERROR_FILE_NOT_FOUND when nothing
// is there, ERROR_ACCESS_DENIED for a folder.
OsResult<uint64_t> file_size(const std::filesystem::path& path);
// MoveFileExW with MOVEFILE_REPLACE_EXISTING: the file takes the target's
// place, replacing a file there; a folder at the target is not replaced.
OsStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// DeleteFileW.
OsStatus delete_file(const std::filesystem::path& path);
// SHCreateDirectoryExW: the folder and every missing parent; an existing
// folder is success.
OsStatus create_folders(const std::filesystem::path& path);

} // namespace platform
