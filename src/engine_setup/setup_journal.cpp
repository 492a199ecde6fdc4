#include "engine_setup/setup_journal.hpp"

#include <filesystem>

#include "common/files.hpp"
#include "common/json_strict.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/env.hpp"
#include "platform/error.hpp"
#include "platform/file_io.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace aurvik {
namespace {

// Each entry is one device's backup; far larger was not written by us.
constexpr size_t JOURNAL_MAX_BYTES = 64 * 1024 * 1024;

fs::path journal_path() { return platform::host_path(backup_folder()) / SETUP_JOURNAL_NAME; }

} // namespace

platform::Status<std::string> SetupJournal::before_change(const DeviceBackup& backup) {
  if (!active_)
    return {};
  json doc = json::array();
  for (const DeviceBackup& b : changes_)
    doc.push_back(device_backup_json(b));
  doc.push_back(device_backup_json(backup));
  // Beside the backups, under the same rule: never through a link there.
  if (auto why = refuse_backup_folder(true))
    return platform::fail(std::move(*why));
  // Whole or not at all: a run stopped in the middle of this write leaves the
  // journal of its earlier changes, and this device is not changed yet.
  if (auto written = write_machine_data_file(journal_path(), common::dump_compact(doc)); !written)
    return platform::fail(written.error().text());
  changes_.push_back(backup);
  written_ = true;
  return {};
}

void SetupJournal::finish() {
  if (active_ && written_ && !keep_)
    (void)platform::delete_file(journal_path());
  written_ = false;
  keep_ = false;
  changes_.clear();
}

InterruptedRun undo_interrupted_run() {
  // A journal is put back as the registry's values, by a run as an
  // administrator or as SYSTEM: it is read only from a backup folder of ours
  // and never through a link, or anyone could plant the values it restores.
  if (auto why = refuse_backup_folder(false)) {
    setup_log("interrupted run: " + *why);
    return InterruptedRun::NotUndone;
  }
  const fs::path path = journal_path();
  auto text = platform::read_plain_file(path, JOURNAL_MAX_BYTES);
  if (!text) {
    if (text.error().code == platform::ERROR_FILE_NOT_FOUND_CODE ||
        text.error().code == platform::ERROR_PATH_NOT_FOUND_CODE)
      return InterruptedRun::None;
    setup_log("interrupted run: journal unreadable: " + text.error().text());
    return InterruptedRun::NotUndone;
  }
  std::vector<DeviceBackup> changes;
  auto doc = common::parse_strict(*text);
  if (doc && doc->is_array()) {
    for (const json& entry : *doc) {
      std::string why;
      if (auto b = device_backup_from_json(entry, why))
        changes.push_back(std::move(*b));
      else
        setup_log("interrupted run: entry skipped: " + why);
    }
  } else {
    setup_log("interrupted run: journal skipped: not a JSON array");
  }
  bool all = true;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    const bool restored = restore_device(*it).ok();
    all = all && restored;
    setup_log("interrupted run: restored " + it->id + ": " + (restored ? "true" : "false"));
  }
  if (!all)
    return InterruptedRun::NotUndone;
  (void)platform::delete_file(path);
  return InterruptedRun::Undone;
}

} // namespace aurvik
