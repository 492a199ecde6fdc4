#include "lib/wiring.hpp"

#include "backup/backup_store.hpp"
#include "community/community_list.hpp"
#include "diag/diag_commands.hpp"
#include "diag/diag_run.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_watch.hpp"
#include "diag/startup_check.hpp"
#include "engine_setup/setup_commands.hpp"
#include "engine_setup/sound_watchdog.hpp"
#include "lib/command_args.hpp"
#include "lib/hotkey.hpp"
#include "ping/beacons.hpp"
#include "report/report_preview.hpp"
#include "report/usage_report.hpp"
#include "sound/sound_commands.hpp"
#include "spectrum/spectrum_thread.hpp"
#include "spectrum/test_sounds.hpp"
#include "update/update_commands.hpp"

namespace aurvik {

using platform::AppHandle;

void register_area_states(const AppHandle& app) { app->manage(std::make_shared<DiagState>()); }

void run_startup_crash_check(const AppHandle& app) { startup_crash_check(app); }

std::vector<ThreadEntry> background_threads() {
  return {
      ThreadEntry(diag_watch_loop),   ThreadEntry(hotkey_watch_loop),
      ThreadEntry(alive_beacon_loop), ThreadEntry(usage_report_loop),
      ThreadEntry(sound_watchdog),
  };
}

void wire_command_bodies(CommandBodies& b) {
  // diagnostics
  b.diag_run = [](const AppHandle& app, bool force, bool stats) -> CommandResult {
    return CommandResult(diag_run(app, force, stats));
  };
  b.diag_stats = [](const AppHandle& app, bool on) -> CommandResult {
    return CommandResult(diag_stats(app, on));
  };
  b.diag_mark = [](const AppHandle& app, const std::string& id,
                   const std::string& what) -> CommandResult {
    return CommandResult(diag_mark(app, id, what));
  };
  // engine and devices
  b.sound_apply = [](const AppHandle&, const std::string& config) -> CommandResult {
    auto r = sound_apply(config);
    if (!r)
      return platform::fail(r.error());
    return CommandResult(*r);
  };
  b.sound_status = [](const AppHandle&) -> CommandResult { return CommandResult(sound_status()); };
  b.sound_install = [](const AppHandle& app) -> CommandResult {
    auto r = sound_install(app);
    if (!r)
      return platform::fail(r.error());
    return CommandResult(*r);
  };
  b.sound_remove = [](const AppHandle&) -> CommandResult {
    auto r = sound_remove();
    if (!r)
      return platform::fail(r.error());
    return CommandResult(*r);
  };
  b.sound_open_devices = [](const AppHandle&) -> CommandResult {
    auto r = sound_open_devices();
    if (!r)
      return platform::fail(r.error());
    return CommandResult(*r);
  };
  // interface-state backup
  b.backup_save = [](const AppHandle&, const std::string& state,
                     const std::string& config) -> CommandResult {
    auto r = backup_save(state, config);
    if (!r)
      return platform::fail(r.error());
    return CommandResult(*r);
  };
  b.backup_load = [](const AppHandle&) -> CommandResult { return CommandResult(backup_load()); };
  // spectrum and test sounds
  b.play_cue = [](const AppHandle&, bool on, bool loud) -> CommandResult {
    return CommandResult(spectrum::play_cue(on, loud));
  };
  b.play_tones = [](const AppHandle&, const json& notes) -> CommandResult {
    auto read = spectrum::read_tone_notes(notes);
    if (!read)
      return platform::fail(invalid_args_text("notes", "play_tones", read.error()));
    return CommandResult(spectrum::play_tones(*read));
  };
  b.spectrum_start = [](const AppHandle& app) -> CommandResult {
    return CommandResult(spectrum::spectrum_start(app));
  };
  b.spectrum_stop = [](const AppHandle&) -> CommandResult {
    return CommandResult(spectrum::spectrum_stop());
  };
  // network services
  b.report_preview = [](const AppHandle& app) -> CommandResult {
    return CommandResult(report_preview(app));
  };
  b.install_ping = [](const AppHandle& app, const std::string& lang) -> CommandResult {
    install_ping(app, lang);
    return CommandResult(nullptr);
  };
  b.update_check = [](const AppHandle& app) -> CommandResult {
    return CommandResult(update_check(app));
  };
  b.update_install = [](const AppHandle& app) -> CommandResult {
    auto r = update_install(app);
    if (!r)
      return platform::fail(r.error());
    return CommandResult(*r);
  };
  b.community_list = [](const AppHandle&) -> CommandResult {
    return CommandResult(community_list());
  };
}

} // namespace aurvik
