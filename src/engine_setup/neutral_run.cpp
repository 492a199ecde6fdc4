#include "engine_setup/neutral_run.hpp"

#include <optional>
#include <string>

#include "common/override_slot.hpp"
#include "engine_setup/engine_files.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/scheduled_task.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace aurvik {
namespace {

constexpr size_t CONFIG_MAX_BYTES = 64 * 1024 * 1024;

common::OverrideSlot<std::function<void()>>& between_steps_slot() {
  static auto* slot = new common::OverrideSlot<std::function<void()>>;
  return *slot;
}

// ConfigPath, else InstallPath + "config", neither looked for on disk: the
// run puts back what it finds and never makes the folder up.
std::optional<std::string> config_folder() {
  auto engine = open_hklm_key(ENGINE_KEY, reg::KEY_READ_ACCESS);
  if (!engine)
    return std::nullopt;
  if (auto config = reg::query_text(*engine, "ConfigPath"))
    return *config;
  if (auto install = reg::query_text(*engine, "InstallPath"))
    return join_windows_path(*install, "config");
  return std::nullopt;
}

// Called while the engine files are held.
bool put_user_config_back(const fs::path& folder) {
  const fs::path main = folder / ENGINE_MAIN_FILE;
  auto text = platform::read_whole_file(main, CONFIG_MAX_BYTES);
  if (!text || platform::sanitize_utf8(*text) != *text ||
      text->find("Include: aurvik.txt") == std::string::npos)
    return true; // not ours: left alone
  const fs::path backup = folder / ENGINE_USER_BACKUP_FILE;
  if (platform::target_kind(backup) != platform::PathKind::Missing) {
    auto saved = platform::read_whole_file(backup, CONFIG_MAX_BYTES);
    return saved && write_file_replacing(main, *saved).ok();
  }
  return write_file_replacing(main, FLAT_CONFIG_TEXT).ok();
}

} // namespace

void set_neutral_run_between_steps(std::function<void()> step) {
  between_steps_slot().set(step ? std::optional(std::move(step)) : std::nullopt);
}

int neutral_run() {
  // A task that is not there is nothing to undo.
  (void)run_schtasks({"/Delete", "/F", "/TN", REPAIR_TASK_NAME});
  auto folder_text = config_folder();
  if (!folder_text)
    return 0;
  const fs::path folder = platform::host_path(*folder_text);
  bool done = false;
  {
    // The desktop program or a re-apply may be writing the same files. Held
    // until aurvik.txt is gone: a write let in between would put the managed
    // header back, and the delete would then take the file it includes.
    auto held = hold_engine_files(folder);
    if (held) {
      done = put_user_config_back(folder);
      if (auto step = between_steps_slot().get(); step && *step)
        (*step)();
    }
    (void)platform::delete_file(folder / ENGINE_INCLUDE_FILE);
  }
  setup_log(std::string("neutral: ") + (done ? "true" : "false"));
  return done ? 0 : 1;
}

} // namespace aurvik
