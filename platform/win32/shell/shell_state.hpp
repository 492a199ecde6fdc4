#pragma once
// The running Windows shell's state, shared by its files. Touched only on the
// UI thread (the process's main thread, which runs the message loop).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "shell_frame.hpp"
#include "webview.hpp"
#include "wide.hpp"

namespace platform::shell {

// On the frame's members (origin "http://aurvik.localhost"), the Windows
// shell's own.
struct Shell::State : detail::FrameState {
  HWND window = nullptr;   // window "main"
  HWND messages = nullptr; // message-only: posted work, the second launch's hand-over
  std::unique_ptr<w32::WebView> webview;

  bool exit_run = false; // the Exit event's steps have run
  double scale = 1;
  // What a web view made anew (after its browser ended) is given again.
  double zoom = 1;
  bool webview_visible = true;
  std::vector<uint64_t> page_reloads; // page_clock_ms() of recent reloads after a failure
  // page_clock_ms() when the page was first told unresponsive with no sign of
  // it answering since; none while it answers.
  std::optional<uint64_t> unresponsive_since;
};

namespace w32 {

using detail::current;
using detail::deliver_event;
using detail::set_current;
using detail::window_event;

// Runs `fn` on the UI thread soon; false when the loop has ended.
bool post_to_ui(std::function<void()> fn);
bool on_ui_thread();
// The Exit event's steps (tray icons removed, the run event), once: at the
// loop's end, or at once when the user's session ends.
void run_exit_steps(Shell::State& s);
// A fault that ends the program, told to the user in a box when the process
// was started without a standard error (from Explorer, the Run value, a task).
void tell_fault(const std::string& text);
// Joins the console of the program's starter when it gave no standard error.
void attach_parent_console();
// The same for a web view runtime that is missing or too old: the box says
// where to get it.
void tell_runtime_missing(const std::string& text);

// Window "main" (window_win32.cpp): made hidden from the context; its window
// procedure hands each message first to the concerns below, each of which
// answers its own (true, with the message's result) and leaves the others.
ShellStatus create_main_window(Shell::State& s);
uint32_t document_ground_rgb();
// In place of a frame (edges_win32.cpp): the resize band at the edges, the
// least size, the area a maximized window fills, the page's moves.
bool frame_message(Shell::State& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
// Posted to the window: the move loop runs after the page's handler returns.
void start_dragging(Shell::State& s);
void toggle_maximize(Shell::State& s);
// The web view's bounds: the client area, less the band at the edges where a
// press resizes the window (the web view's own window would take it).
void fit_webview(Shell::State& s);
// The scale (dpi_win32.cpp): the window's DPI over 96 (the primary monitor's
// for no window), and the system's word that it changed.
double scale_of(HWND hwnd);
bool dpi_message(Shell::State& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
// The user's session ends (session_end_win32.cpp).
bool session_end_message(Shell::State& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                         LRESULT& result);
// A colour icon from an RGBA picture (image_win32.cpp); null when it cannot be
// made.
HICON make_icon(const Icon& icon);

// The edges (bits 1 << ABE_LEFT .. 1 << ABE_BOTTOM) at which the tests' build
// says an auto-hide taskbar waits, as Wine has none; none in the program,
// which asks the system.
std::optional<unsigned> autohide_bar_edges_told();

// The page (webview_win32.cpp, bridge_win32.cpp): the web view, its page and
// its bridge.
void create_page(Shell::State& s);
const char* bridge_script();
void handle_page_message(Shell::State& s, const std::string& message,
                         std::function<void(const std::string&)> reply);

// Tray (tray_win32.cpp): its icons leave the notification area with the program.
void remove_tray_icons();
// What becomes of this NIM_ADD: it reaches the system (always, in the
// program), or, in the tests' build, for the first few it is told to, it is
// refused before it reaches the system (no notification area yet) or it
// reaches it and is reported failed (Shell_NotifyIcon's own timeout).
enum class TrayAddFault { None, Refused, TimedOut };
TrayAddFault tray_add_fault();
// The clock, in ms, that the page's reloads and its unresponsive spells are
// timed on: the system's tick count (in the tests' build, the test moves it).
uint64_t page_clock_ms();

// The message-only window (single_instance_win32.cpp): made first, found by a
// second launch.
ShellStatus create_message_window(Shell::State& s, const std::wstring& class_name);
// The per-user name of this data folder's instance.
std::wstring instance_name(const std::string& identifier, const std::string& data_dir);
// First (false) or handed over (true) to the running instance.
ShellResult<bool> claim_single_instance(const std::wstring& name,
                                        const std::vector<std::string>& args);
void on_copy_data(Shell::State& s, HWND sender, const COPYDATASTRUCT& data, LRESULT& result);

using platform::win::narrow;
using platform::win::wide;
// The system's message for an error code: "{message} (os error {code})".
std::string error_text(DWORD code);

} // namespace w32
} // namespace platform::shell
