#include "engine_setup/repair_run.hpp"

#include <algorithm>

#include "common/ascii.hpp"
#include "common/files.hpp"
#include "engine_setup/audio_service.hpp"
#include "engine_setup/device_attach.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "engine_setup/repair_files.hpp"
#include "engine_setup/setup_journal.hpp"
#include "engine_setup/setup_log.hpp"
#include "engine_setup/setup_mode.hpp"
#include "engine_setup/setup_mutex.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

// A request is two short lines; anything far larger is not the watchdog's
// and is read as no request at all.
constexpr size_t REPAIR_REQUEST_MAX_BYTES = 64 * 1024;
constexpr size_t REPAIR_LAST_MAX_BYTES = 4096;

fs::path data_file(const std::string& name) {
  return platform::host_path(join_windows_path(machine_data_dir(), name));
}

// A file of the run that could not be read for another reason than not being
// there: what stood at its name is said, and it counts as missing.
void log_unread(const std::string& name, const fs::path& path, const platform::OsError& error) {
  if (error.code != platform::ERROR_FILE_NOT_FOUND_CODE &&
      error.code != platform::ERROR_PATH_NOT_FOUND_CODE)
    setup_log(data_file_line(name, path, error, "unreadable"));
}

// The request's text, the file gone afterwards: missing, unreadable, too
// large or not UTF-8 is the empty text, a restart with no device.
std::string take_request() {
  const fs::path path = data_file(REPAIR_REQUEST_FILE);
  // Users write the request; a link they put there is not read through.
  auto text = platform::read_plain_file(path, REPAIR_REQUEST_MAX_BYTES);
  if (!text)
    log_unread(REPAIR_REQUEST_FILE, path, text.error());
  (void)platform::delete_file(path);
  if (!text || platform::sanitize_utf8(*text) != *text)
    return {};
  return *text;
}

uint64_t last_run(RepairAction action) {
  const std::string name = repair_last_file(action);
  const fs::path path = data_file(name);
  auto text = platform::read_plain_file(path, REPAIR_LAST_MAX_BYTES);
  if (!text)
    log_unread(name, path, text.error());
  return text ? parse_repair_last(*text) : 0;
}

// Written whole, in place of whatever stands at the name (a link there is
// replaced, not followed); a failure is said and otherwise ignored.
void write_run_file(const std::string& name, const std::string& text) {
  const fs::path path = data_file(name);
  if (auto written = write_machine_data_file(path, text); !written)
    setup_log(data_file_line(name, path, written.error(), "not written"));
}

// The desktop program polls for the answer, so it must never see half of it.
void answer(RepairAction action, const char* result, int64_t now) {
  write_run_file(REPAIR_DONE_FILE, repair_done_text(action, result, now));
}

// Detaches every device of that name, each after its backup; the devices all
// go into blocked.txt. True when at least one was detached.
bool detach_named(const std::string& name) {
  const std::vector<std::string> ids = devices_named(name);
  bool detached = false;
  for (const std::string& id : ids) {
    // A device whose entries cannot be backed up is not changed: a failed
    // detach could not be put back.
    auto backup = take_device_backup(id);
    if (!backup) {
      setup_log("repair: detach failed " + id + ": " + BACKUP_UNREADABLE);
      continue;
    }
    if (auto r = detach_device(id); r) {
      setup_log("repair: detached " + id);
      detached = true;
    } else {
      setup_log("repair: detach failed " + id + ": " + r.error());
      (void)restore_device(*backup);
    }
  }
  add_blocked_devices(ids);
  return detached;
}

} // namespace

std::vector<std::string> devices_named(const std::string& name) {
  std::vector<std::string> ids;
  auto [opened, root] = open_render_key();
  if (!opened)
    return ids;
  for (const std::string& id : render_device_ids(root)) {
    auto device = open_subkey(root, id);
    if (!device || !has_engine_fx(*device))
      continue;
    // The watchdog names the device as the device lists do, the fallback
    // name included; a request naming only the description matches too.
    std::string description;
    if (auto props = open_subkey(*device, "Properties"))
      description = read_property_string(*props, PROP_DESCRIPTION);
    if (common::ascii_iequals(name, device_display_name(*device)) ||
        (!description.empty() && common::ascii_iequals(name, description)))
      ids.push_back(id);
  }
  return ids;
}

int32_t repair_run() {
  // Every file of the run lies in the machine data folder: none is touched
  // when that folder is a link or not ours.
  if (auto why = refuse_run_folders(false)) {
    setup_log(*why);
    return SETUP_EXIT_FAILED;
  }
  // A run killed while it wrote left its temporary; nothing else removes it.
  clear_machine_data_temporaries();
  const RepairRequest request = parse_repair_request(take_request());
  const int64_t now = std::max<int64_t>(platform::unix_seconds(), 0);
  if (repair_too_soon(now, last_run(request.action))) {
    setup_log("repair: too soon, skipped");
    answer(request.action, "skipped", now);
    return SETUP_EXIT_FAILED;
  }
  write_run_file(repair_last_file(request.action), std::to_string(now));

  const auto lock = setup_mutex(); // a held mutex is released as its lock goes at the return
  const bool held = lock.has_value();
  setup_log(std::string("repair: ") + repair_action_word(request.action));
  // A set-up that ended midway may be what silenced the device; its changes
  // go before the restart below, which then brings the device back.
  if (held)
    (void)undo_interrupted_run();
  bool done = false;
  if (request.action == RepairAction::Detach && !request.device.empty()) {
    // A detach saves backups first; where they would go through a link, no
    // device is changed.
    const auto refused = refuse_backup_folder(false);
    if (refused)
      setup_log(*refused);
    const bool detached = !refused && detach_named(request.device);
    // The restart runs whatever the detach did: it is what brings the
    // device back either way.
    const bool restarted = restart_audio_service();
    done = restarted && detached;
  } else {
    done = restart_audio_service();
  }
  answer(request.action, done ? "ok" : "fail", now);
  setup_log(std::string("repair: done ") + (done ? "true" : "false"));
  return done ? SETUP_EXIT_OK : SETUP_EXIT_FAILED;
}

} // namespace aurvik
