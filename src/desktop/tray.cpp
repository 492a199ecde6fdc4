#include "desktop/tray.hpp"

#include <memory>
#include <mutex>

#include "common/running_flag.hpp"
#include "desktop/window.hpp"

namespace aurvik {

namespace shell = platform::shell;

namespace {

constexpr TrayLabels RU = {"Открыть Aurvik", "Эквалайзер вкл/выкл", "Выйти"};
constexpr TrayLabels EN = {"Open Aurvik", "Equalizer on/off", "Quit"};

std::optional<shell::Icon>& default_icon_slot() {
  static auto* icon = new std::optional<shell::Icon>();
  return *icon;
}

} // namespace

const TrayLabels& tray_labels(bool en) { return en ? EN : RU; }

const char* tray_tooltip(bool on, bool en) {
  if (en)
    return on ? "Aurvik: equalizer on" : "Aurvik: equalizer off";
  return on ? "Aurvik: эквалайзер включён" : "Aurvik: эквалайзер выключен";
}

shell::Icon grey_icon(const shell::Icon& icon) {
  shell::Icon out = icon;
  for (size_t i = 0; i + 4 <= out.rgba.size(); i += 4) {
    const uint32_t r = out.rgba[i], g = out.rgba[i + 1], b = out.rgba[i + 2];
    const uint32_t lum = (30 * r + 59 * g + 11 * b) / 100;
    const uint8_t grey = uint8_t(lum * 55 / 100);
    out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = grey;
    out.rgba[i + 3] = uint8_t(uint32_t(out.rgba[i + 3]) * 70 / 100);
  }
  return out;
}

const shell::Icon& grey_tray_icon(const shell::Icon& default_icon) {
  static std::once_flag once;
  static const shell::Icon* grey = nullptr;
  std::call_once(once, [&] { grey = new shell::Icon(grey_icon(default_icon)); });
  return *grey;
}

void set_default_window_icon(std::optional<shell::Icon> icon) {
  default_icon_slot() = std::move(icon);
}
const std::optional<shell::Icon>& default_window_icon() { return default_icon_slot(); }

platform::Status<std::string> build_tray(const platform::AppHandle& app) {
  const TrayLabels& ru = tray_labels(false);
  auto open = shell::create_menu_item("open", ru.open);
  if (!open)
    return platform::fail(open.error());
  auto toggle = shell::create_menu_item("toggle", ru.toggle);
  if (!toggle)
    return platform::fail(toggle.error());
  auto quit = shell::create_menu_item("quit", ru.quit);
  if (!quit)
    return platform::fail(quit.error());
  app->manage(std::make_shared<TrayMenu>(TrayMenu{*open, *toggle, *quit}));

  shell::TraySpec spec;
  spec.id = "main";
  spec.tooltip = "Aurvik";
  spec.icon = default_window_icon();
  spec.menu = {*open, *toggle, *quit};
  spec.menu_on_left_click = false;
  std::weak_ptr<platform::App> weak = app;
  spec.on_menu = [weak](const std::string& id) {
    if (auto a = weak.lock())
      on_tray_menu(a, id);
  };
  spec.on_click = [weak](const shell::TrayClick& click) {
    if (auto a = weak.lock())
      on_tray_click(a, click);
  };
  auto made = shell::create_tray(spec);
  if (!made)
    return platform::fail(made.error());
  return {};
}

void on_tray_click(const platform::AppHandle& app, const shell::TrayClick& click) {
  if (click.kind == shell::TrayClick::Kind::Click && click.button == shell::MouseButton::Left &&
      click.state == shell::ButtonState::Up)
    show_main_window(app);
}

void on_tray_menu(const platform::AppHandle& app, const std::string& id) {
  if (id == "open")
    show_main_window(app);
  else if (id == "toggle")
    (void)app->emit("aurvik-toggle", nullptr);
  else if (id == "quit")
    request_app_exit(app, 0);
}

void on_second_instance(const platform::AppHandle& app, const std::vector<std::string>&,
                        const std::string&) {
  show_main_window(app);
}

void tray_state(bool on, const std::optional<bool>& en) {
  if (!shell::tray_exists("main"))
    return;
  const auto& icon = default_window_icon();
  if (!icon)
    return;
  (void)shell::tray_set_icon("main", on ? *icon : grey_tray_icon(*icon));
  (void)shell::tray_set_tooltip("main", tray_tooltip(on, en.value_or(false)));
}

} // namespace aurvik
