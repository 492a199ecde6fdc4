#pragma once
// File helpers shared by the areas that keep files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.hpp"
#include "platform/mutex.hpp"

namespace common {

// Reads a whole regular file; none when it is missing, not a regular file
// (a folder, say) or unreadable, or larger than max_bytes.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     size_t max_bytes = 64 * 1024 * 1024);

// How write_file_whole puts the file in place.
struct WholeWrite {
  // Only where nothing stands yet: a file, folder or link at the path gives
  // ERROR_ALREADY_EXISTS and stays as it was.
  bool only_new = false;
  // The new file takes this file's access rules (a copy of a private file
  // stays private); empty for the folder's usual ones.
  std::filesystem::path access_like;
};

// Writes the bytes as the whole file or not at all: they go to a temporary
// sibling of this writer's own ("<name>.<16 hex digits>.aurvik-tmp", created
// exclusively, never through a link), which then takes the file's name. Any
// failure leaves the path as it was and removes the temporary; a writer killed
// midway leaves at most its own temporary, never a part of the file, and two
// writers at once can at worst lose one of their changes.
platform::OsStatus write_file_whole(const std::filesystem::path& path, std::string_view bytes,
                                    const WholeWrite& how = {});

// Whether a name is one of write_file_whole's temporaries.
bool is_whole_write_temporary(const std::filesystem::path& path);
// Removes the temporaries that killed writers left in a folder. Only a caller
// that keeps every other writer of the folder out (a MachineLock) may do this.
void remove_whole_write_temporaries(const std::filesystem::path& folder);

// Holds a named mutex of the machine while it lives, so a step that several
// processes take (the engine files' writes, say) runs in one of them at a
// time. An owner that ended without releasing it counts as released.
class MachineLock {
public:
  // Waits up to timeout_ms; WAIT_TIMEOUT when another process kept it.
  static platform::OsResult<MachineLock> take(const std::string& name, uint64_t timeout_ms);

private:
  explicit MachineLock(platform::NamedMutex m) : mutex_(std::move(m)) {}
  platform::NamedMutex mutex_; // released and closed with the lock
};

// Takes the named mutex that every writer of the folders holds while it
// writes there, then removes the temporaries that stopped writers left in
// them: with the mutex held, no live writer holds one. The mutex's error
// when another process kept it longer than timeout_ms (nothing is removed).
platform::OsResult<MachineLock> hold_folder_writes(
    const std::string& mutex_name, const std::vector<std::filesystem::path>& folders,
    uint64_t timeout_ms);

} // namespace common
