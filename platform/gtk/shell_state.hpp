#pragma once
// The running shell's state, shared by the files of the GTK shell. Touched
// only on the main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "shell_frame.hpp"

namespace platform::shell {

// On the frame's members (origin "aurvik://localhost"), the GTK shell's own.
struct Shell::State : detail::FrameState {
  bool automation = false;

  GtkWidget* window = nullptr; // GtkWindow "main"
  WebKitWebView* webview = nullptr;
  WebKitWebContext* web_context = nullptr;

  int last_width = -1, last_height = -1, last_scale = -1;
  std::string data_dir_host; // the per-user data folder on this host
  bool page_loaded = false;
  bool painted = false;                 // the loaded page has been drawn in a shown window
  uint64_t page_commands = 0;           // commands the page has sent
  uint64_t page_restarts = 0;           // loads of the page after its web process ended
  std::vector<gint64> page_reloads;     // monotonic times of the recent ones
  uint64_t moves_begun = 0;             // window moves begun from a drag region
  int move_from_x = 0, move_from_y = 0; // the pointer's screen point where the last one began
};

namespace gtkshell {
using detail::current;
using detail::deliver_event;
using detail::set_current;
using detail::window_event;

// Window and web view (window_gtk.cpp, webview_gtk.cpp).
ShellStatus create_main_window(Shell::State& s);
ShellStatus create_webview(Shell::State& s);
// The page's bridge script (bridge_gtk.cpp).
const char* bridge_script();
// One message of the page's bridge; the reply text is JSON {"ok":..,"value"|"error":..}.
void handle_page_message(Shell::State& s, const std::string& message,
                         std::function<void(const std::string&)> reply);
// Tray (tray_gtk.cpp): the test probe drives it where no tray host runs.
void tray_probe_click(const std::string& button, const std::string& state, const std::string& kind);
void tray_probe_menu(const std::string& item_id);
nlohmann::json tray_probe_state();
} // namespace gtkshell

} // namespace platform::shell
