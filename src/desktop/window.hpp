#pragma once
// The main window: first sizing to its monitor, the page zoom fitted to the
// window, showing it, hiding it to the tray, and telling the page whether it
// is visible ("aurvik-visible").
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/app.hpp"
#include "platform/shell.hpp"

namespace aurvik {

inline constexpr double BASE_WIDTH = 1100;
inline constexpr double BASE_HEIGHT = 680;
inline constexpr double MIN_ZOOM = 0.7;
inline constexpr double MONITOR_FRACTION = 0.92;

// The last zoom applied, in thousandths; 0 at start so the first fit applies.
extern std::atomic<uint32_t> CURRENT_ZOOM_MILLI;

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};
// The window's first size on a monitor of W x H physical pixels at scale s;
// none when the configured 1100 x 680 fits (the window is then not moved).
std::optional<LogicalSize> first_window_size(uint32_t monitor_width, uint32_t monitor_height,
                                             double scale);
// The page zoom for an inner size of w x h physical pixels at scale s.
double zoom_factor(uint32_t width, uint32_t height, double scale);
// round(1000 x factor) as a 32-bit unsigned value.
uint32_t zoom_milli(double factor);

std::optional<platform::shell::Window> find_main_window();
void fit_window_to_monitor(const platform::shell::Window& window);
void fit_zoom(const platform::shell::Window& window);
void show_main_window(const platform::AppHandle& app);
void emit_visible(const platform::AppHandle& app, bool visible);
void set_webview_visible(bool visible);
void on_window_event(const platform::AppHandle& app, const platform::shell::Window& window,
                     platform::shell::WindowEvent& event);

} // namespace aurvik
