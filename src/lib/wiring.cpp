#include "lib/wiring.hpp"

#include "lib/hotkey.hpp"

namespace aurvik {

void register_area_states(const platform::AppHandle& app) {
  // diagnostics: app->manage(std::make_shared<DiagState>());
  (void)app;
}

void run_startup_crash_check(const platform::AppHandle& app) {
  // diagnostics: startup_crash_check(app);
  (void)app;
}

std::vector<ThreadEntry> background_threads() {
  return {
      ThreadEntry(),           // diagnostics: diag_watch_loop
      ThreadEntry(hotkey_watch_loop),
      ThreadEntry(),           // network: alive_beacon_loop
      ThreadEntry(),           // network: usage_report_loop
      ThreadEntry(),           // engine: sound_watchdog
  };
}

void wire_command_bodies(CommandBodies& b) {
  // Each area sets its slots here as it lands, e.g.
  //   b.diag_stats = [](const platform::AppHandle& app, bool on) -> CommandResult {
  //     return diag_stats(app, on); };
  (void)b;
}

} // namespace aurvik
