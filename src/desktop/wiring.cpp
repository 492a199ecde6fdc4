#include "desktop/wiring.hpp"

#include "backup/backup_store.hpp"
#include "community/community_list.hpp"
#include "desktop/hotkey.hpp"
#include "desktop/prefs.hpp"
#include "desktop/tray.hpp"
#include "diag/diag_commands.hpp"
#include "diag/diag_run.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_watch.hpp"
#include "diag/startup_check.hpp"
#include "engine_setup/sound_watchdog.hpp"
#include "ping/beacons.hpp"
#include "report/report_preview.hpp"
#include "report/usage_report.hpp"
#include "sound/setup_commands.hpp"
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

const CommandTable& command_table() {
  using namespace arg;
  static const auto* table = new CommandTable({
      {"play_cue", Runs::Inline, command_body(spectrum::play_cue, Bool{"on"}, Bool{"loud"})},
      {"diag_run", Runs::Blocking, command_body(diag_run, Bool{"force"}, Bool{"stats"})},
      {"diag_mark", Runs::Inline, command_body(diag_mark, Text{"id"}, Text{"what"})},
      {"tray_state", Runs::Inline, command_body(tray_state, Bool{"on"}, OptionalBool{"en"})},
      {"play_tones", Runs::Inline,
       command_body(spectrum::play_tones,
                    List<std::vector<spectrum::ToneNote>>{"notes", spectrum::read_tone_notes})},
      {"diag_stats", Runs::Inline, command_body(diag_stats, Bool{"on"})},
      {"sound_apply", Runs::Task, command_body(sound_apply, DispatchOrder{}, Text{"config"})},
      {"backup_save", Runs::Task, command_body(backup_save, Text{"state"}, Text{"config"})},
      {"backup_load", Runs::Inline, command_body(backup_load)},
      {"install_ping", Runs::Inline, command_body(install_ping, Text{"lang"})},
      {"update_check", Runs::Blocking, command_body(update_check)},
      {"sound_status", Runs::Inline, command_body(sound_status)},
      {"sound_remove", Runs::Blocking, command_body(sound_remove)},
      {"set_app_prefs", Runs::Inline,
       command_body(set_app_prefs, Bool{"autostart"}, Bool{"tray"}, Text{"hotkey"},
                    OptionalText{"lang"})},
      {"spectrum_stop", Runs::Inline, command_body(spectrum::spectrum_stop)},
      {"sound_install", Runs::Blocking, command_body(sound_install)},
      {"community_list", Runs::Blocking, command_body(community_list)},
      {"spectrum_start", Runs::Inline, command_body(spectrum::spectrum_start)},
      {"update_install", Runs::Blocking, command_body(update_install)},
      {"report_preview", Runs::Inline, command_body(report_preview)},
      {"sound_open_devices", Runs::Blocking, command_body(sound_open_devices)},
  });
  return *table;
}

} // namespace aurvik
