#include "backup/backup_store.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "common/files.hpp"
#include "common/json_strict.hpp"
#include "common/system_paths.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

// The largest backup.json a save can write: both texts at their limits with
// every byte escaped as \u00XX, plus the frame. A larger file is not ours.
constexpr size_t BACKUP_FILE_MAX_BYTES =
    (BACKUP_STATE_MAX_BYTES + BACKUP_CONFIG_MAX_BYTES) * 6 + 256;

std::mutex& backup_save_lock() {
  // Never destroyed: a save task may still hold it while the process ends.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

platform::Unexpected<std::string> fail_text(std::string text) {
  return platform::fail(std::move(text));
}

// Any JSON value, read the way the interface's own JSON.stringify output
// parses: the whole text, no byte-order mark.
bool is_json(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return false;
  return nlohmann::json::accept(text);
}

} // namespace

std::optional<std::string> backup_path() {
  auto folder = appdata_data_folder();
  if (!folder)
    return std::nullopt;
  return *folder + "\\backup.json";
}

namespace {

// The newest save that did not land (a full data folder, say), kept for the exit.
// Guarded by the save lock.
struct UnsavedBackup {
  std::string state, config;
};
std::optional<UnsavedBackup>& unsaved_backup() {
  // Never destroyed, like the lock that guards it.
  static auto* unsaved = new std::optional<UnsavedBackup>;
  return *unsaved;
}

// Steps 4 to 7, under the save lock: the folder, then the file through a
// temporary one and a rename.
platform::Result<nlohmann::json, std::string> write_backup(const std::string& path,
                                                           const std::string& state,
                                                           const std::string& config) {
  const fs::path file = platform::host_path(path);
  if (auto made = platform::create_folders(file.parent_path()); !made)
    return fail_text(made.error().text());

  nlohmann::json doc = nlohmann::json::object();
  doc["config"] = config;
  doc["state"] = state;
  doc["t"] = std::max<int64_t>(platform::unix_seconds(), 0);
  doc["v"] = 1;
  const std::string bytes = common::dump_compact(doc);

  if (auto written = common::write_file_whole(file, bytes); !written)
    return fail_text(written.error().text());
  return nlohmann::json(nullptr);
}

} // namespace

platform::Result<nlohmann::json, std::string> backup_save(const std::string& state,
                                                          const std::string& config) {
  if (state.size() > BACKUP_STATE_MAX_BYTES || config.size() > BACKUP_CONFIG_MAX_BYTES)
    return fail_text("too large");
  if (!is_json(state))
    return fail_text("state is not JSON");
  auto path = backup_path();
  if (!path)
    return fail_text("no APPDATA");

  // Two saves in flight would each write a whole file, but the later one
  // must be the one that stays.
  std::lock_guard guard(backup_save_lock());
  auto saved = write_backup(*path, state, config);
  if (saved)
    unsaved_backup().reset();
  else
    unsaved_backup() = UnsavedBackup{state, config};
  return saved;
}

void save_unsaved_backup() {
  std::lock_guard guard(backup_save_lock());
  auto& unsaved = unsaved_backup();
  if (!unsaved)
    return;
  auto path = backup_path();
  if (path && write_backup(*path, unsaved->state, unsaved->config))
    unsaved.reset();
}

std::optional<nlohmann::json> load_backup() {
  auto path = backup_path();
  if (!path)
    return std::nullopt;
  auto bytes = platform::read_whole_file(platform::host_path(*path), BACKUP_FILE_MAX_BYTES);
  if (!bytes || platform::sanitize_utf8(*bytes) != *bytes)
    return std::nullopt;
  auto doc = common::parse_strict(*bytes);
  if (!doc || !doc->is_object())
    return std::nullopt;
  auto v = doc->find("v");
  if (v == doc->end() || !v->is_number_integer() || common::as_i64(*v) != 1)
    return std::nullopt;
  return std::move(*doc);
}

nlohmann::json backup_load() {
  auto doc = load_backup();
  if (!doc)
    return nullptr;
  auto state = doc->find("state");
  if (state == doc->end() || !state->is_string())
    return nullptr;
  return *state;
}

} // namespace aurvik
