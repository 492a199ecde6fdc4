#pragma once
// backup.json: the interface's state text and its current engine text, kept in
// the per-user data folder so a start with empty local storage can restore them.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace aurvik {

inline constexpr size_t BACKUP_STATE_MAX_BYTES = 262144;
inline constexpr size_t BACKUP_CONFIG_MAX_BYTES = 4096;

// %APPDATA%\pro.pelloran.aurvik\backup.json as a Windows text; none when
// APPDATA is unset or empty.
std::optional<std::string> backup_path();

// Body of the task command backup_save {state, config}: checks the sizes, that
// the state is JSON and that there is a folder, then replaces backup.json
// through a temporary file and a rename. Null, or the error text. Saves run
// one at a time.
platform::Result<nlohmann::json, std::string> backup_save(const std::string& state,
                                                          const std::string& config);

// At the program's exit: writes once more the newest save that backup_save
// could not write (a full data folder), so a curve changed while the folder
// was full outlives the program once space is back. Nothing when the last
// save landed; a failure is dropped, and the last good file stays.
void save_unsaved_backup();

// The whole backup object, when backup.json is a strict JSON object whose "v"
// is the integer 1; anything else reads as no backup.
std::optional<nlohmann::json> load_backup();

// Body of the inline command backup_load: the saved state text as a JSON
// string, or null.
nlohmann::json backup_load();

} // namespace aurvik
