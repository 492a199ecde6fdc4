#pragma once
// The tray icon "main": its three-item menu, clicks, the greyed icon while the
// equalizer is off, and the tooltip that says so.
#include <string>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace aurvik {

struct TrayLabels {
  const char* open;
  const char* toggle;
  const char* quit;
};
const TrayLabels& tray_labels(bool en);

// The menu items, kept so that set_app_prefs can relabel them.
struct TrayMenu {
  platform::shell::MenuItem open, toggle, quit;
};

// The tooltip that tray_state sets.
const char* tray_tooltip(bool on, bool en);
// The icon in grey: 55 % of its luminance, 70 % of its opacity.
platform::shell::Icon grey_icon(const platform::shell::Icon& icon);
// The greyed copy of the default window icon, made on first use.
const platform::shell::Icon& grey_tray_icon(const platform::shell::Icon& default_icon);

// The application's default window icon, as the context gave it; the
// start-up records it here before the shell is built.
void set_default_window_icon(std::optional<platform::shell::Icon> icon);
const std::optional<platform::shell::Icon>& default_window_icon();

// Step 1 of the setup step: items, menu, TrayMenu and the tray icon.
platform::Status<std::string> build_tray(const platform::AppHandle& app);
void on_tray_click(const platform::AppHandle& app, const platform::shell::TrayClick& click);
void on_tray_menu(const platform::AppHandle& app, const std::string& id);
void on_second_instance(const platform::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);
// The tray_state command.
void tray_state(bool on, const std::optional<bool>& en);

} // namespace aurvik
