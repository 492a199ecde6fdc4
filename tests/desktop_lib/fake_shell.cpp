#include "fake_shell.hpp"

#include <cstdio>

namespace platform::shell {

using fake_shell::state;

namespace {
std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
const char* GONE = "the window is gone";
bool here(const std::string& label) { return label == "main" && state().window.exists; }
} // namespace

std::optional<Window> find_window(const std::string& label) {
  if (!here(label))
    return std::nullopt;
  return Window(label);
}

#define NEED_WINDOW()                                                                              \
  if (!here(label_))                                                                               \
    return fail(std::string(GONE));

ShellStatus Window::show() const {
  NEED_WINDOW();
  state().window.visible = true;
  state().window.calls.push_back("show");
  return {};
}
ShellStatus Window::hide() const {
  NEED_WINDOW();
  state().window.visible = false;
  state().window.calls.push_back("hide");
  return {};
}
ShellStatus Window::unminimize() const {
  NEED_WINDOW();
  state().window.minimized = false;
  state().window.calls.push_back("unminimize");
  return {};
}
ShellStatus Window::minimize() const {
  NEED_WINDOW();
  state().window.minimized = true;
  state().window.calls.push_back("minimize");
  return {};
}
ShellStatus Window::set_focus() const {
  NEED_WINDOW();
  state().window.calls.push_back("focus");
  return {};
}
ShellResult<bool> Window::is_visible() const {
  NEED_WINDOW();
  if (state().window.visible_query_fails)
    return fail(std::string("no answer"));
  return state().window.visible;
}
ShellResult<bool> Window::is_minimized() const {
  NEED_WINDOW();
  if (state().window.minimized_query_fails)
    return fail(std::string("no answer"));
  return state().window.minimized;
}
ShellResult<PhysicalSize> Window::inner_size() const {
  NEED_WINDOW();
  if (state().window.inner_fails)
    return fail(std::string("no answer"));
  return state().window.inner;
}
ShellResult<double> Window::scale_factor() const {
  NEED_WINDOW();
  return state().window.scale;
}
ShellResult<std::optional<Monitor>> Window::current_monitor() const {
  NEED_WINDOW();
  if (state().window.monitor_fails)
    return fail(std::string("no answer"));
  return state().window.monitor;
}
ShellStatus Window::set_size(double w, double h) const {
  NEED_WINDOW();
  state().window.calls.push_back("size " + fmt(w) + "x" + fmt(h));
  return {};
}
ShellStatus Window::center() const {
  NEED_WINDOW();
  state().window.calls.push_back("center");
  return {};
}
ShellStatus Window::webview_show() const {
  NEED_WINDOW();
  state().window.webview_visible = true;
  state().window.calls.push_back("webview_show");
  return {};
}
ShellStatus Window::webview_hide() const {
  NEED_WINDOW();
  state().window.webview_visible = false;
  state().window.calls.push_back("webview_hide");
  return {};
}
ShellStatus Window::set_zoom(double factor) const {
  NEED_WINDOW();
  state().window.calls.push_back("zoom " + fmt(factor));
  return {};
}

ShellResult<MenuItem> create_menu_item(const std::string& id, const std::string& text) {
  if (state().fail_menu_item == id)
    return fail("menu item " + id + " refused");
  state().menu_items.emplace_back(id, text);
  return MenuItem(id);
}

ShellStatus MenuItem::set_text(const std::string& text) const {
  for (auto& [id, t] : state().menu_items)
    if (id == id_) {
      t = text;
      return {};
    }
  return fail("no menu item " + id_);
}

ShellStatus create_tray(const TraySpec& spec) {
  auto& t = state().tray;
  t.exists = true;
  t.spec = spec;
  t.icon = spec.icon;
  t.tooltip = spec.tooltip;
  return {};
}
bool tray_exists(const std::string& id) { return id == "main" && state().tray.exists; }
ShellStatus tray_set_icon(const std::string&, const std::optional<Icon>& icon) {
  state().tray.icon = icon;
  ++state().tray.icon_sets;
  return {};
}
ShellStatus tray_set_tooltip(const std::string&, const std::string& tooltip) {
  state().tray.tooltip = tooltip;
  return {};
}

ShellResult<bool> autostart_is_enabled() {
  if (state().autostart.query_fails)
    return fail(std::string("cannot read"));
  return state().autostart.enabled;
}
ShellStatus autostart_enable() {
  ++state().autostart.enables;
  if (state().autostart.switch_error)
    return fail(*state().autostart.switch_error);
  state().autostart.enabled = true;
  return {};
}
ShellStatus autostart_disable() {
  ++state().autostart.disables;
  if (state().autostart.switch_error)
    return fail(*state().autostart.switch_error);
  state().autostart.enabled = false;
  return {};
}
ShellStatus open_url(const std::string&) { return {}; }

struct Shell::State {};
Shell::Shell() = default;
Shell::~Shell() = default;
Shell::Shell(Shell&&) noexcept = default;
Shell& Shell::operator=(Shell&&) noexcept = default;
// The shell's own signature: it keeps what it is handed.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
ShellResult<Shell> build(Builder, Context, const std::vector<std::string>&) {
  return fail(std::string("no display in unit tests"));
}
int run(Shell&&) { return 1; }
void request_exit(int) {}

#ifndef AURVIK_TEST_WITH_SHELL
// Without the desktop shell in the build, the start-up's other needs.
Context generate_context() { return {}; }
bool run_on_thread_with_stack(size_t, const std::function<void()>& fn) {
  fn();
  return true;
}
#endif

} // namespace platform::shell

namespace fake_shell {
State& state() {
  static State s;
  return s;
}
void reset() { state() = State(); }
} // namespace fake_shell
