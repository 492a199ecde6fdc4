#include "desktop/window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/prefs.hpp"

namespace aurvik {

namespace shell = platform::shell;

std::atomic<uint32_t> CURRENT_ZOOM_MILLI{0};

std::optional<LogicalSize> first_window_size(uint32_t monitor_width, uint32_t monitor_height,
                                             double scale) {
  const double c = std::min(double(monitor_width) / scale * MONITOR_FRACTION / BASE_WIDTH,
                            double(monitor_height) / scale * MONITOR_FRACTION / BASE_HEIGHT);
  if (!(c < 1))
    return std::nullopt;
  const double f = std::max(c, MIN_ZOOM);
  // std::round rounds halves away from zero.
  return LogicalSize{std::round(BASE_WIDTH * f), std::round(BASE_HEIGHT * f)};
}

double zoom_factor(uint32_t width, uint32_t height, double scale) {
  const double w = double(width) / scale, h = double(height) / scale;
  if (!(w > 0) || !(h > 0))
    return 1;
  return std::min(std::max(std::min(w / BASE_WIDTH, h / BASE_HEIGHT), MIN_ZOOM), 1.0);
}

uint32_t zoom_milli(double factor) {
  const double m = std::round(1000 * factor);
  if (!(m > 0))
    return 0;
  if (m >= double(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return uint32_t(m);
}

std::optional<shell::Window> find_main_window() { return shell::find_window("main"); }

void fit_window_to_monitor(const shell::Window& window) {
  auto monitor = window.current_monitor();
  if (!monitor || !*monitor)
    return;
  const auto& m = **monitor;
  if (auto size = first_window_size(m.width, m.height, m.scale)) {
    (void)window.set_size(size->width, size->height);
    (void)window.center();
  }
}

void fit_zoom(const shell::Window& window) {
  auto webview_window = shell::find_window(window.label());
  if (!webview_window)
    return;
  auto size = webview_window->inner_size();
  auto scale = webview_window->scale_factor();
  if (!size || !scale)
    return;
  auto minimized = webview_window->is_minimized();
  if (minimized && *minimized)
    return;
  if (size->width == 0)
    return;
  const double factor = zoom_factor(size->width, size->height, *scale);
  const uint32_t milli = zoom_milli(factor);
  if (CURRENT_ZOOM_MILLI.exchange(milli) == milli)
    return;
  (void)webview_window->set_zoom(factor);
}

void emit_visible(const platform::AppHandle& app, bool visible) {
  (void)app->emit("aurvik-visible", visible);
}

void set_webview_visible(bool visible) {
  if (auto w = find_main_window())
    (void)(visible ? w->webview_show() : w->webview_hide());
}

void show_main_window(const platform::AppHandle& app) {
  auto w = find_main_window();
  if (!w)
    return;
  set_webview_visible(true);
  (void)w->unminimize();
  (void)w->show();
  (void)w->set_focus();
  emit_visible(app, true);
}

void on_window_event(const platform::AppHandle& app, const shell::Window& window,
                     shell::WindowEvent& event) {
  switch (event.kind) {
  case shell::WindowEventKind::Resized: {
    fit_zoom(window);
    auto visible = window.is_visible();
    if (!visible || !*visible)
      return;
    auto minimized = window.is_minimized();
    const bool shown = !(minimized.ok() && *minimized);
    emit_visible(app, shown);
    set_webview_visible(shown);
    return;
  }
  case shell::WindowEventKind::ScaleFactorChanged:
    fit_zoom(window);
    return;
  case shell::WindowEventKind::CloseRequested: {
    bool tray;
    {
      auto& prefs = app->state<Prefs>();
      std::lock_guard g(prefs.lock);
      tray = prefs.tray;
    }
    if (tray) {
      event.prevent_close();
      (void)window.hide();
      emit_visible(app, false);
      set_webview_visible(false);
    } else if (app->request_exit) {
      app->request_exit(0);
    }
    return;
  }
  default:
    return;
  }
}

} // namespace aurvik
