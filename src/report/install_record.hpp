#pragma once
// install.json in the per-user data folder: the install id that names this
// installation in every message to the collection service, and whether the
// install ping has been delivered. The first install ping writes it.
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace aurvik {

inline constexpr size_t INSTALL_ID_BYTES = 36;

struct InstallRecord {
  std::string id;
  bool sent = false;
};

// The text of "id" when install.json is a JSON object whose "id" is a text of
// exactly 36 bytes; none otherwise. Never writes; never fails.
std::optional<std::string> read_install_id(const platform::AppHandle& app);

// What install.json holds now: its "id" when that is a 36-byte text, and
// whether "sent" is JSON true. None when there is no folder, no file, or the
// file is not one strict JSON object.
std::optional<InstallRecord> read_install_record(const platform::AppHandle& app);

// Writes {"id","sent"} compactly, in place. False when it could not be written.
bool write_install_record(const platform::AppHandle& app, const InstallRecord& record);

// A random version-4 UUID in lower-case text form; none when the system's
// random generators both failed.
std::optional<std::string> make_install_id();

// Held around every load-change-save of install.json in this process.
std::mutex& install_record_mutex();

} // namespace aurvik
