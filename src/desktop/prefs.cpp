/*
 * Applies the settings in a fixed order: tray labels, autostart, hot key, then the shared
 * preferences. A failing step returns its text at once; what earlier steps did stays, but the
 * preferences and the active hot key are still unchanged.
 */
#include "desktop/prefs.hpp"

#include "desktop/hotkey.hpp"
#include "desktop/tray.hpp"
#include "platform/shell.hpp"

namespace aurvik {

platform::Status<std::string> apply_app_prefs(const platform::AppHandle& app, Prefs& prefs,
                                              bool autostart, bool tray, const std::string& hotkey,
                                              const std::optional<std::string>& lang) {
  namespace shell = platform::shell;
  // Anything but exactly "en", including no language, selects the Russian error texts.
  const bool en = lang && *lang == "en";

  if (auto* menu = app->try_state<TrayMenu>()) {
    const TrayLabels& labels = tray_labels(en);
    (void)menu->open.set_text(labels.open);
    (void)menu->toggle.set_text(labels.toggle);
    (void)menu->quit.set_text(labels.quit);
  }

  auto enabled = shell::autostart_is_enabled();
  // A failed query counts as off, so a wish for autostart still tries to enable it.
  const bool is_on = enabled.ok() && *enabled;
  if (autostart != is_on) {
    auto switched = autostart ? shell::autostart_enable() : shell::autostart_disable();
    if (!switched)
      return platform::fail((en ? "Autostart did not switch: " : "Автозапуск не переключился: ") +
                            switched.error());
  }

  // Parsed before the lock is taken, so a refused key changes no preference. Blank text gives 0
  // and turns the hot key off.
  auto code = parse_hotkey(hotkey);
  if (!code)
    return platform::fail(en ? "The key \"" + hotkey + "\" cannot be used"
                             : "Клавишу «" + hotkey + "» нельзя назначить");

  std::lock_guard g(prefs.lock);
  prefs.tray = tray;
  prefs.en = en;
  // Both copies of the code change under the lock, so concurrent calls can't leave them different.
  if (*code != prefs.hotkey) {
    prefs.hotkey = *code;
    ACTIVE_HOTKEY.store(*code, std::memory_order_relaxed);
  }
  return {};
}

platform::Status<std::string> set_app_prefs(const platform::AppHandle& app, bool autostart,
                                            bool tray, const std::string& hotkey,
                                            const std::optional<std::string>& lang) {
  return apply_app_prefs(app, app->state<Prefs>(), autostart, tray, hotkey, lang);
}

} // namespace aurvik
