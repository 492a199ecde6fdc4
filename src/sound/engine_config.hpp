#pragma once
// The one writer of the equalizer engine's configuration: it checks the text
// the interface composed, stores it as the engine's include file aurvik.txt,
// and makes the engine's config.txt the fixed header that includes it, keeping
// a one-time copy of what the user had there before.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.hpp"
#include "platform/result.hpp"

namespace aurvik {

inline constexpr size_t ENGINE_CONFIG_MAX_BYTES = 4096;
inline constexpr std::string_view MANAGED_CONFIG_HEADER =
    "# Aurvik: managed by the Aurvik app. The previous file is saved as "
    "config.pelloran-backup.txt\n"
    "Include: aurvik.txt\n";
inline constexpr const char* ENGINE_INCLUDE_FILE = "aurvik.txt";
inline constexpr const char* ENGINE_MAIN_FILE = "config.txt";
inline constexpr const char* ENGINE_USER_BACKUP_FILE = "config.pelloran-backup.txt";
// The desktop program, the re-apply mode and the elevated runs are separate
// processes; each writes the engine files only while it holds this mutex.
inline constexpr const char* ENGINE_FILES_MUTEX = "Global\\AurvikEngineFiles";

// The check of a text alone, in the writer's order: size, then every line's
// preamp and gain. The first failure's text.
platform::Status<std::string> check_engine_config(std::string_view text);

// The engine's configuration folder as a Windows text: ConfigPath when it
// names an existing folder, else the install folder's "config"; none when
// neither is there.
std::optional<std::string> engine_config_dir();

// Checks the text and writes it; nothing is written when a check fails or the
// engine is not installed. Inside the desktop program the caller holds
// config_write_lock().
platform::Status<std::string> write_engine_config(std::string_view text);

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

// The process-wide lock that puts the configuration writes of the desktop
// program one after the other.
std::mutex& config_write_lock();

} // namespace aurvik
