#pragma once
// The equalizer engine's configuration files and the rule every writer of
// them keeps: the desktop program's writer (sound_apply, --reapply) and the
// neutral run both write only while they hold the machine-wide mutex, and
// write each file whole.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/files.hpp"
#include "platform/result.hpp"

namespace aurvik {

inline constexpr const char* ENGINE_INCLUDE_FILE = "aurvik.txt";
inline constexpr const char* ENGINE_MAIN_FILE = "config.txt";
inline constexpr const char* ENGINE_USER_BACKUP_FILE = "config.pelloran-backup.txt";
// The desktop program, the re-apply mode and the elevated runs are separate
// processes; each writes the engine files only while it holds this mutex.
inline constexpr const char* ENGINE_FILES_MUTEX = "Global\\AurvikEngineFiles";

// Writes the whole file through a temporary sibling of its own and a rename
// over the target (common::write_file_whole); a failure leaves no temporary.
platform::Status<std::string> write_file_replacing(const std::filesystem::path& target,
                                                   std::string_view bytes);

// Takes ENGINE_FILES_MUTEX for a writer of the engine files in `folder` (and
// clears the temporaries stopped writers left there); the error text when
// another process kept it too long. write_engine_config takes it itself; the
// owning thread may take it again.
platform::Result<common::MachineLock, std::string> hold_engine_files(
    const std::filesystem::path& folder);

} // namespace aurvik
