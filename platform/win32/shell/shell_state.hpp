#pragma once
// The running Windows shell's state, shared by its files. Touched only on the
// UI thread (the process's main thread, which runs the message loop).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "webview.hpp"
#include "wide.hpp"

namespace platform::shell {

struct Shell::State {
  Builder builder;
  Context context;
  std::vector<std::string> args;

  HWND window = nullptr;   // window "main"
  HWND messages = nullptr; // message-only: posted work, the second launch's hand-over
  std::unique_ptr<w32::WebView> webview;
  std::string origin; // "http://aurvik.localhost"

  bool ready_sent = false;
  bool exiting = false;
  int exit_code = 0;
  bool minimized = false;
  double scale = 1;
  std::vector<uint64_t> page_reloads; // tick counts of recent reloads after a failure
};

namespace w32 {

// The one running shell (null before build and after the loop ended).
Shell::State* current();
void set_current(Shell::State* state);

// Runs `fn` on the UI thread soon; false when the loop has ended.
bool post_to_ui(std::function<void()> fn);
bool on_ui_thread();
void exit_on_ui(int code);

// Window "main" (window_win32.cpp).
ShellStatus create_main_window(Shell::State& s);
bool window_event(Shell::State& s, WindowEvent event);
void start_dragging(Shell::State& s);
void toggle_maximize(Shell::State& s);
uint32_t document_ground_rgb();
// A colour icon from an RGBA picture; null when it cannot be made.
HICON make_icon(const Icon& icon);

// The page (page_win32.cpp): the web view, its page and its bridge.
void create_page(Shell::State& s);
void deliver_event(Shell::State& s, const std::string& event, const std::string& payload_json);
const char* bridge_script();
void handle_page_message(Shell::State& s, const std::string& message,
                         std::function<void(const std::string&)> reply);

// Tray (tray_win32.cpp): its icons leave the notification area with the program.
void remove_tray_icons();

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
