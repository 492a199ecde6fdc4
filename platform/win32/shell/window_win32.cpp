// Window "main": a frameless window made from the context, dark from its first
// frame, its window procedure, which hands each message to the file of its
// concern (the frame's edges, the DPI, the session's end), and its operations.
#include <windows.h>
// after windows.h, whose types it uses
#include <uxtheme.h>

#include <cmath>

#include "shell_state.hpp"

namespace platform::shell {

using detail::window_state;
using w32::current;

namespace {

const char* const GONE = detail::WINDOW_GONE;
constexpr wchar_t CLASS_NAME[] = L"AurvikMainWindow";

PhysicalSize client_size(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return {uint32_t(std::max<LONG>(0, r.right - r.left)),
          uint32_t(std::max<LONG>(0, r.bottom - r.top))};
}

// The frameless window keeps the system's shadow: DWM draws it for a window
// whose frame reaches one pixel into the client area. dwmapi.dll is asked
// for by name, so the program imports only the DLLs every system has loaded.
void keep_shadow(HWND hwnd) {
  using Extend = HRESULT(WINAPI*)(HWND, const MARGINS*);
  static HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  static auto extend = dwm ? reinterpret_cast<Extend>(reinterpret_cast<void*>(
                                 ::GetProcAddress(dwm, "DwmExtendFrameIntoClientArea")))
                           : nullptr;
  if (!extend)
    return;
  const MARGINS one{1, 1, 1, 1};
  (void)extend(hwnd, &one);
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Shell::State* s = current();
  if (!s || s->window != hwnd)
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  for (auto* concern : {w32::frame_message, w32::dpi_message, w32::session_end_message})
    if (concern(*s, hwnd, msg, wp, lp, result))
      return result;
  switch (msg) {
  case WM_SIZE: {
    w32::fit_webview(*s);
    const bool minimized = wp == SIZE_MINIMIZED;
    s->minimized = minimized;
    WindowEvent e;
    e.kind = WindowEventKind::Resized;
    e.size = minimized ? PhysicalSize{} : PhysicalSize{LOWORD(lp), HIWORD(lp)};
    w32::window_event(*s, e);
    return 0;
  }
  case WM_ACTIVATE:
    if (LOWORD(wp) != WA_INACTIVE) {
      WindowEvent e;
      e.kind = WindowEventKind::Focused;
      w32::window_event(*s, e);
    }
    break; // the default sets the focus to the window, which passes it on
  case WM_SETFOCUS:
    // Keys and screen readers reach the page at once, not after a click.
    if (s->webview)
      s->webview->focus();
    return 0;
  case WM_MOVE:
    if (s->webview)
      s->webview->parent_moved();
    break;
  case WM_WINDOWPOSCHANGED:
    if (s->webview)
      s->webview->parent_moved();
    break; // the default sends WM_SIZE and WM_MOVE
  case WM_CLOSE: {
    WindowEvent e;
    e.kind = WindowEventKind::CloseRequested;
    // A close that nobody keeps ends the program, as closing the last window does.
    if (!w32::window_event(*s, e) && !s->exiting)
      detail::exit_on_loop(0);
    return 0; // the window lives on until the loop ends
  }
  default:
    break;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

namespace w32 {

uint32_t document_ground_rgb() {
  return uint32_t(DEFAULT_GROUND.r) << 16 | uint32_t(DEFAULT_GROUND.g) << 8 | DEFAULT_GROUND.b;
}

ShellStatus create_main_window(Shell::State& s) {
  const WindowConfig& c = s.context.window;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = ::CreateSolidBrush(RGB(DEFAULT_GROUND.r, DEFAULT_GROUND.g, DEFAULT_GROUND.b));
  wc.lpszClassName = CLASS_NAME;
  if (s.context.default_icon)
    wc.hIcon = make_icon(*s.context.default_icon);
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the window could not be created: " + error_text(::GetLastError()));

  // A popup with a sizing frame: no system title bar, while minimize, maximize
  // and the task-bar button stay; WM_NCCALCSIZE takes the frame away.
  DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU;
  if (c.resizable)
    style |= WS_THICKFRAME;
  if (c.minimizable)
    style |= WS_MINIMIZEBOX;
  if (c.maximizable)
    style |= WS_MAXIMIZEBOX;
  if (c.decorations)
    style |= WS_CAPTION;
  DWORD ex_style = c.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (c.always_on_top)
    ex_style |= WS_EX_TOPMOST;

  // Sized for the primary monitor's scale first; WM_DPICHANGED corrects it.
  const double scale = scale_of(nullptr);
  const int w = int(std::lround(c.width * scale)), h = int(std::lround(c.height * scale));
  RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (c.center) {
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top + (work.bottom - work.top - h) / 2;
  }
  // Set before CreateWindowEx: the window's messages arrive during the call.
  HWND hwnd = ::CreateWindowExW(ex_style, CLASS_NAME, wide(c.title).c_str(), style, x, y, w, h,
                                nullptr, nullptr, instance, nullptr);
  if (!hwnd)
    return fail("the window could not be created: " + error_text(::GetLastError()));
  s.window = hwnd;
  s.scale = scale_of(hwnd);
  if (s.scale != scale)
    ::SetWindowPos(hwnd, nullptr, 0, 0, int(std::lround(c.width * s.scale)),
                   int(std::lround(c.height * s.scale)),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame change takes effect now, while the window is still hidden.
  ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (c.shadow && !c.decorations)
    keep_shadow(hwnd);
  return {};
}

} // namespace w32

ShellStatus Window::show() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  ::ShowWindow(s->window, ::IsIconic(s->window) ? SW_SHOWMINNOACTIVE : SW_SHOW);
  return {};
}

ShellStatus Window::hide() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  ::ShowWindow(s->window, SW_HIDE);
  return {};
}

ShellStatus Window::unminimize() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  if (::IsIconic(s->window))
    ::ShowWindow(s->window, SW_RESTORE);
  return {};
}

ShellStatus Window::minimize() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  ::ShowWindow(s->window, SW_MINIMIZE);
  return {};
}

ShellStatus Window::set_focus() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  ::SetForegroundWindow(s->window);
  ::SetFocus(s->window);
  if (s->webview)
    s->webview->focus();
  return {};
}

ShellResult<bool> Window::is_visible() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return bool(::IsWindowVisible(s->window));
}

ShellResult<bool> Window::is_minimized() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return bool(::IsIconic(s->window));
}

ShellResult<PhysicalSize> Window::inner_size() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return client_size(s->window);
}

ShellResult<std::optional<Monitor>> Window::current_monitor() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  HMONITOR m = ::MonitorFromWindow(s->window, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!m || !::GetMonitorInfoW(m, &mi))
    return std::optional<Monitor>();
  Monitor out;
  out.x = mi.rcMonitor.left;
  out.y = mi.rcMonitor.top;
  out.width = uint32_t(std::max<LONG>(0, mi.rcMonitor.right - mi.rcMonitor.left));
  out.height = uint32_t(std::max<LONG>(0, mi.rcMonitor.bottom - mi.rcMonitor.top));
  out.scale = w32::scale_of(s->window);
  return std::optional<Monitor>(out);
}

ShellStatus Window::set_size(double logical_width, double logical_height) const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  const double scale = w32::scale_of(s->window);
  ::SetWindowPos(s->window, nullptr, 0, 0, std::max(1, int(std::lround(logical_width * scale))),
                 std::max(1, int(std::lround(logical_height * scale))),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

ShellStatus Window::center() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!::GetMonitorInfoW(::MonitorFromWindow(s->window, MONITOR_DEFAULTTONEAREST), &mi))
    return fail(std::string("no monitor"));
  RECT r{};
  ::GetWindowRect(s->window, &r);
  const RECT& a = mi.rcWork;
  ::SetWindowPos(s->window, nullptr, a.left + (a.right - a.left - (r.right - r.left)) / 2,
                 a.top + (a.bottom - a.top - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

ShellStatus Window::webview_show() const {
  auto* s = window_state(label_);
  if (!s || !s->webview)
    return fail(std::string(GONE));
  s->webview_visible = true;
  s->webview->set_visible(true);
  return {};
}

ShellStatus Window::webview_hide() const {
  auto* s = window_state(label_);
  if (!s || !s->webview)
    return fail(std::string(GONE));
  s->webview_visible = false;
  s->webview->set_visible(false);
  return {};
}

ShellStatus Window::set_zoom(double factor) const {
  auto* s = window_state(label_);
  if (!s || !s->webview)
    return fail(std::string(GONE));
  s->zoom = factor;
  s->webview->set_zoom(factor);
  return {};
}

} // namespace platform::shell
