#include "engine_setup/neutral_run.hpp"

#include <optional>
#include <string>
#include <vector>

#include "common/override_slot.hpp"
#include "engine_setup/engine_files.hpp"
#include "engine_setup/scheduled_task.hpp"
#include "engine_setup/setup_log.hpp"
#include "engine_setup/setup_mode.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

constexpr size_t CONFIG_MAX_BYTES = 64 * 1024 * 1024;

common::OverrideSlot<std::function<void()>>& between_steps_slot() {
  static auto* slot = new common::OverrideSlot<std::function<void()>>;
  return *slot;
}

enum class CopyRead { Missing, Read, Refused, Unreadable };

// The user's saved copy lies in a folder that the user's own programs may
// write: it is read only as a plain file of its own name, so that a link or
// a second name planted there cannot have this run copy a file only an
// administrator may read into config.txt, which every user can read.
CopyRead read_user_copy(const fs::path& backup, std::string& bytes) {
  if (platform::path_kind(backup) == platform::PathKind::Missing)
    return CopyRead::Missing;
  auto saved = platform::read_plain_file(backup, CONFIG_MAX_BYTES);
  if (saved) {
    bytes = std::move(*saved);
    return CopyRead::Read;
  }
  setup_log(data_file_line(ENGINE_USER_BACKUP_FILE, backup, saved.error(), "unreadable"));
  return saved.error().code == platform::ERROR_ACCESS_DENIED_CODE ? CopyRead::Refused
                                                                  : CopyRead::Unreadable;
}

// Called while the engine files are held.
bool put_user_config_back(const fs::path& folder) {
  const fs::path main = folder / ENGINE_MAIN_FILE;
  auto text = platform::read_whole_file(main, CONFIG_MAX_BYTES);
  if (!text || platform::sanitize_utf8(*text) != *text ||
      text->find(ENGINE_INCLUDE_LINE) == std::string::npos)
    return true; // not ours: left alone
  std::string saved;
  switch (read_user_copy(folder / ENGINE_USER_BACKUP_FILE, saved)) {
  case CopyRead::Read:
    return write_file_replacing(main, saved).ok();
  case CopyRead::Missing:
    return write_file_replacing(main, FLAT_CONFIG_TEXT).ok();
  case CopyRead::Refused:
    // Never to be read: the equalizer is made flat, and the run still says
    // that the user's text did not come back.
    (void)write_file_replacing(main, FLAT_CONFIG_TEXT);
    return false;
  case CopyRead::Unreadable:
    break; // kept as it is, for another try
  }
  return false;
}

} // namespace

void set_neutral_run_between_steps(std::function<void()> step) {
  between_steps_slot().set(step ? std::optional(std::move(step)) : std::nullopt);
}

int neutral_run() {
  // A task that is not there is nothing to undo.
  (void)run_schtasks({"/Delete", "/F", "/TN", REPAIR_TASK_NAME});
  // Where the writer puts the files now, and where it put them before the
  // folder that ConfigPath names came to be: both are put back.
  std::vector<fs::path> folders;
  for (const std::string& text : engine_config_dirs())
    folders.push_back(platform::host_path(text));
  if (folders.empty())
    return SETUP_EXIT_OK;
  bool done = true;
  {
    // The desktop program or a re-apply may be writing the same files. Held
    // until aurvik.txt is gone: a write let in between would put the managed
    // header back, and the delete would then take the file it includes.
    auto held = hold_engine_files(folders);
    if (held) {
      for (const fs::path& folder : folders)
        if (!put_user_config_back(folder))
          done = false;
    } else {
      done = false;
    }
    if (auto step = between_steps_slot().get(); step && *step)
      (*step)();
    for (const fs::path& folder : folders)
      (void)platform::delete_file(folder / ENGINE_INCLUDE_FILE);
  }
  setup_log(std::string("neutral: ") + (done ? "true" : "false"));
  return done ? SETUP_EXIT_OK : SETUP_EXIT_FAILED;
}

} // namespace aurvik
