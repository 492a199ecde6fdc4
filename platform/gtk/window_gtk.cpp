// Window "main": created from the context, its operations and its events.
#include <cmath>
#include <cstdio>

#include "shell_state.hpp"

namespace platform::shell {

using detail::window_state;
using gtkshell::current;

namespace {

const char* const GONE = detail::WINDOW_GONE;

GtkWindow* gwin(Shell::State* s) { return GTK_WINDOW(s->window); }

int scale_of(Shell::State* s) { return std::max(1, gtk_widget_get_scale_factor(s->window)); }

PhysicalSize physical_size(Shell::State* s) {
  int w = 0, h = 0;
  gtk_window_get_size(gwin(s), &w, &h);
  const int scale = scale_of(s);
  return {uint32_t(std::max(0, w) * scale), uint32_t(std::max(0, h) * scale)};
}

GdkMonitor* monitor_of(Shell::State* s) {
  GdkDisplay* display = gtk_widget_get_display(s->window);
  if (!display)
    return nullptr;
  gtk_widget_realize(s->window);
  GdkWindow* gw = gtk_widget_get_window(s->window);
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
  return m ? m : gdk_display_get_primary_monitor(display);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  WindowEvent e;
  e.kind = WindowEventKind::CloseRequested;
  const bool prevented = gtkshell::window_event(*s, e);
  // A close that nobody keeps ends the program, as closing the last window does.
  if (!prevented && !s->exiting)
    detail::exit_on_loop(0);
  return TRUE; // the window lives on until the loop ends
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  int w = 0, h = 0;
  gtk_window_get_size(gwin(s), &w, &h);
  if (w != s->last_width || h != s->last_height) {
    s->last_width = w;
    s->last_height = h;
    WindowEvent e;
    e.kind = WindowEventKind::Resized;
    e.size = physical_size(s);
    gtkshell::window_event(*s, e);
  }
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED))
    return FALSE;
  s->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Minimizing is a resize to nothing and restoring one back, as the page
  // expects from the system it was written for.
  WindowEvent e;
  e.kind = WindowEventKind::Resized;
  e.size = s->minimized ? PhysicalSize{} : physical_size(s);
  gtkshell::window_event(*s, e);
  return FALSE;
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* s = static_cast<Shell::State*>(data);
  const int scale = scale_of(s);
  if (scale == s->last_scale)
    return;
  s->last_scale = scale;
  WindowEvent e;
  e.kind = WindowEventKind::ScaleFactorChanged;
  e.scale = scale;
  gtkshell::window_event(*s, e);
}

GdkPixbuf* pixbuf_of(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < size_t(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                            int(icon.height), int(icon.width * 4));
  g_bytes_unref(bytes);
  return pb;
}

// The window's own ground, seen before the web view has drawn and wherever it
// does not cover the window.
void paint_ground(GtkWidget* w) {
  char css[64];
  std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", DEFAULT_GROUND.r,
                DEFAULT_GROUND.g, DEFAULT_GROUND.b);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

} // namespace

namespace gtkshell {

GdkPixbuf* icon_pixbuf(const Icon& icon) { return pixbuf_of(icon); }

ShellStatus create_main_window(Shell::State& s) {
  const WindowConfig& c = s.context.window;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!w)
    return fail(std::string("the window could not be created"));
  s.window = w;
  GtkWindow* gw = GTK_WINDOW(w);
  gtk_window_set_title(gw, c.title.c_str());
  paint_ground(w);
  gtk_window_set_default_size(gw, int(std::lround(c.width)), int(std::lround(c.height)));
  GdkGeometry hints{};
  hints.min_width = int(std::lround(c.min_width));
  hints.min_height = int(std::lround(c.min_height));
  gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(gw, c.decorations);
  gtk_window_set_resizable(gw, c.resizable);
  gtk_window_set_deletable(gw, c.closable);
  gtk_window_set_skip_taskbar_hint(gw, c.skip_taskbar);
  gtk_window_set_keep_above(gw, c.always_on_top);
  gtk_window_set_keep_below(gw, c.always_on_bottom);
  gtk_window_set_accept_focus(gw, c.focusable);
  gtk_window_set_focus_on_map(gw, c.focus);
  if (c.center)
    gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  if (s.context.default_icon)
    if (GdkPixbuf* pb = pixbuf_of(*s.context.default_icon)) {
      gtk_window_set_icon(gw, pb);
      g_object_unref(pb);
    }
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), &s);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), &s);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_state), &s);
  g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale), &s);
  gtk_widget_realize(w);
  s.last_scale = scale_of(&s);
  return {};
}

void start_dragging(Shell::State& s) {
  GdkDisplay* display = gtk_widget_get_display(s.window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer)
    return;
  // The page's word comes after the press; if the button has been let go since,
  // a drag begun now would wait for a release that never comes and carry the old
  // press point into the next one.
  GdkWindow* gw = gtk_widget_get_window(s.window);
  GdkModifierType held{};
  if (!gw)
    return;
  gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &held);
  if (!(held & GDK_BUTTON1_MASK))
    return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(s.window), 1, x, y, GDK_CURRENT_TIME);
  // The window follows the pointer from this point on, not from the press.
  ++s.moves_begun;
  s.move_from_x = x;
  s.move_from_y = y;
}

void toggle_maximize(Shell::State& s) {
  GtkWindow* gw = GTK_WINDOW(s.window);
  if (gtk_window_is_maximized(gw))
    gtk_window_unmaximize(gw);
  else
    gtk_window_maximize(gw);
}

} // namespace gtkshell

ShellStatus Window::show() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  gtk_widget_show(s->window);
  return {};
}

ShellStatus Window::hide() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  gtk_widget_hide(s->window);
  return {};
}

ShellStatus Window::unminimize() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  gtk_window_deiconify(gwin(s));
  return {};
}

ShellStatus Window::minimize() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  gtk_window_iconify(gwin(s));
  return {};
}

ShellStatus Window::set_focus() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  gtk_window_present_with_time(gwin(s), GDK_CURRENT_TIME);
  return {};
}

ShellResult<bool> Window::is_visible() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return bool(gtk_widget_get_visible(s->window));
}

ShellResult<bool> Window::is_minimized() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return s->minimized;
}

ShellResult<PhysicalSize> Window::inner_size() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return physical_size(s);
}

ShellResult<double> Window::scale_factor() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return double(scale_of(s));
}

ShellResult<std::optional<Monitor>> Window::current_monitor() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  GdkMonitor* m = monitor_of(s);
  if (!m)
    return std::optional<Monitor>();
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  Monitor out;
  out.x = r.x * scale;
  out.y = r.y * scale;
  out.width = uint32_t(std::max(0, r.width) * scale);
  out.height = uint32_t(std::max(0, r.height) * scale);
  out.scale = scale;
  return std::optional<Monitor>(out);
}

ShellStatus Window::set_size(double logical_width, double logical_height) const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  gtk_window_resize(gwin(s), std::max(1, int(std::lround(logical_width))),
                    std::max(1, int(std::lround(logical_height))));
  return {};
}

ShellStatus Window::center() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  GdkMonitor* m = monitor_of(s);
  if (!m)
    return fail(std::string("no monitor"));
  GdkRectangle area{};
  gdk_monitor_get_workarea(m, &area);
  int w = 0, h = 0;
  gtk_window_get_size(gwin(s), &w, &h);
  gtk_window_move(gwin(s), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  return {};
}

ShellStatus Window::webview_show() const {
  auto* s = window_state(label_);
  if (!s || !s->webview)
    return fail(std::string(GONE));
  gtk_widget_show(GTK_WIDGET(s->webview));
  return {};
}

ShellStatus Window::webview_hide() const {
  auto* s = window_state(label_);
  if (!s || !s->webview)
    return fail(std::string(GONE));
  gtk_widget_hide(GTK_WIDGET(s->webview));
  return {};
}

ShellStatus Window::set_zoom(double factor) const {
  auto* s = window_state(label_);
  if (!s || !s->webview)
    return fail(std::string(GONE));
  webkit_web_view_set_zoom_level(s->webview, factor);
  return {};
}

} // namespace platform::shell
