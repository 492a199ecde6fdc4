// Building the Windows shell and running its message loop.
#include <windows.h>
// after windows.h, whose types it uses
#include <objbase.h>

#include <atomic>
#include <cstdio>

#include "platform/env.hpp"
#include "platform/init.hpp"
#include "shell_state.hpp"
#include "shell_steps.hpp"

namespace platform::shell {

namespace w32 {
namespace {

std::atomic<HWND> g_messages{nullptr};
std::atomic<bool> g_closed{false};
DWORD g_ui_thread = 0;

constexpr UINT WM_AURVIK_RUN = WM_APP + 1;

LRESULT CALLBACK messages_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_AURVIK_RUN: {
    auto* fn = reinterpret_cast<std::function<void()>*>(lp);
    if (!g_closed.load())
      (*fn)();
    delete fn;
    return 0;
  }
  case WM_COPYDATA: {
    LRESULT result = FALSE;
    if (auto* s = current(); s && lp)
      on_copy_data(*s, reinterpret_cast<HWND>(wp), *reinterpret_cast<COPYDATASTRUCT*>(lp), result);
    return result;
  }
  case WM_CLOSE:
    // Nothing of the program's own closes this window: a close is another
    // program's request that this instance end (the uninstaller sends it
    // before it removes the files). It ends as on the tray's Quit.
    detail::exit_on_loop(0);
    return 0;
  default:
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// Per-monitor awareness (v2) where the system has it; asked for by name, as
// the systems before it lack the call.
void become_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  auto set = user32 ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                          ::GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                    : nullptr;
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (!set || !set(reinterpret_cast<HANDLE>(intptr_t(-4))))
    ::SetProcessDPIAware();
}

} // namespace

bool post_to_ui(std::function<void()> fn) {
  HWND target = g_messages.load();
  if (g_closed.load() || !target)
    return false;
  auto* boxed = new std::function<void()>(std::move(fn));
  if (!::PostMessageW(target, WM_AURVIK_RUN, 0, reinterpret_cast<LPARAM>(boxed))) {
    delete boxed;
    return false;
  }
  return true;
}

bool on_ui_thread() { return ::GetCurrentThreadId() == g_ui_thread; }

void run_exit_steps(Shell::State& s) {
  if (s.exit_run)
    return;
  s.exit_run = true;
  g_closed.store(true);
  remove_tray_icons();
  if (s.builder.on_run_event)
    s.builder.on_run_event(s.builder.app, RunEvent::Exit);
}

std::string error_text(DWORD code) { return os_error(uint32_t(code)).text(); }

ShellStatus create_message_window(Shell::State& s, const std::wstring& class_name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = messages_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name.c_str();
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the message window cannot be made: " + error_text(::GetLastError()));
  s.messages = ::CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
  if (!s.messages)
    return fail("the message window cannot be made: " + error_text(::GetLastError()));
  // A hand-over from a launch of other rights (elevated, or not) is let in;
  // on_copy_data checks its sender all the same.
  ::ChangeWindowMessageFilterEx(s.messages, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  g_messages.store(s.messages);
  return {};
}

} // namespace w32

// The frame's event loop is the UI thread's message loop.
bool detail::post_to_loop(std::function<void()> fn) { return w32::post_to_ui(std::move(fn)); }
bool detail::on_loop_thread() { return w32::on_ui_thread(); }
void detail::quit_loop(int code) { ::PostQuitMessage(code); }

namespace {

// A program started from Explorer has no standard error: the words that would
// go there are shown in a box as well, so the user learns why nothing opens.
Unexpected<std::string> told(const std::string& text, bool runtime = false) {
  w32::set_current(nullptr); // the state goes with the failed build
  if (runtime)
    w32::tell_runtime_missing(text);
  else
    w32::tell_fault(text);
  return fail(text);
}

} // namespace

ShellStatus detail::build_shell(Shell::State& s) {
  w32::g_ui_thread = ::GetCurrentThreadId();
  w32::attach_parent_console();
  // The windows' messages reach the state from their creation on.
  w32::set_current(&s);
  w32::become_dpi_aware();

  // Before any window, and before the instance is claimed: a machine without
  // the web view's runtime is told so and never shows an empty window, and a
  // second start while that box is open is told the same, not kept waiting
  // for a running instance that has no window to answer from.
  bool runtime = false;
  if (std::string missing = w32::webview_available(runtime); !missing.empty())
    return told(missing, runtime);
  const std::wstring name =
      w32::instance_name(s.context.package.identifier, s.builder.app->data_dir);
  if (s.builder.single_instance) {
    auto handed = w32::claim_single_instance(name, s.args);
    if (!handed)
      return told("single instance: " + handed.error());
    if (*handed)
      quick_exit_process(0);
  }
  // The web view's objects live in a single-threaded apartment on this thread,
  // and its completion handlers come back to it.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE)
    return told("COM cannot be started on the UI thread: " + w32::error_text(DWORD(com)));
  if (auto made = w32::create_message_window(s, name); !made)
    return told(made.error());
  if (auto made = w32::create_main_window(s); !made)
    return told(made.error());
  w32::create_page(s);
  return {};
}

int detail::run_loop(Shell::State& state) {
  Shell::State* s = &state;
  // Ready, once the loop runs.
  (void)w32::post_to_ui([s] {
    detail::first_ready(s->builder, s->ready_sent,
                        [](const std::string& why) { w32::tell_fault(why); });
  });
  MSG msg;
  int code = 0;
  while (true) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      code = int(msg.wParam);
      break;
    }
    if (got == -1)
      break;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  w32::run_exit_steps(*s);
  return s->exiting ? s->exit_code : code;
}

} // namespace platform::shell
