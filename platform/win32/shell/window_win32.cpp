// Window "main": a frameless window made from the context, dark from its first
// frame, its operations and its events.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <cmath>

#include "shell_state.hpp"

namespace platform::shell {

using detail::window_state;
using w32::current;

namespace {

const char* const GONE = detail::WINDOW_GONE;
constexpr wchar_t CLASS_NAME[] = L"AurvikMainWindow";
// Where a press on the edge of the frameless window resizes it.
constexpr int RESIZE_EDGE = 6;
// What a maximized window leaves at an edge where an auto-hide taskbar waits,
// in pixels: the pointer there brings the bar up.
constexpr int AUTOHIDE_STRIP = 2;
// The page's word to start a move, run after its handler has returned.
constexpr UINT WM_AURVIK_DRAG = WM_APP + 2;

UINT dpi_of(HWND hwnd) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = get && hwnd ? get(hwnd) : 0;
  if (dpi == 0) {
    HDC dc = ::GetDC(nullptr);
    dpi = UINT(::GetDeviceCaps(dc, LOGPIXELSX));
    ::ReleaseDC(nullptr, dc);
  }
  return dpi ? dpi : 96;
}

double scale_of(HWND hwnd) { return dpi_of(hwnd) / 96.0; }

PhysicalSize client_size(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return {uint32_t(std::max<LONG>(0, r.right - r.left)),
          uint32_t(std::max<LONG>(0, r.bottom - r.top))};
}

int edge_of(const Shell::State& s) { return int(std::lround(RESIZE_EDGE * s.scale)); }

// The frameless window keeps the system's shadow: DWM draws it for a window
// whose frame reaches one pixel into the client area. dwmapi.dll is asked
// for by name, so the program imports only the DLLs every system has loaded.
void keep_shadow(HWND hwnd) {
  using Extend = HRESULT(WINAPI*)(HWND, const MARGINS*);
  static HMODULE dwm = ::LoadLibraryW(L"dwmapi.dll");
  static auto extend = dwm ? reinterpret_cast<Extend>(reinterpret_cast<void*>(
                                 ::GetProcAddress(dwm, "DwmExtendFrameIntoClientArea")))
                           : nullptr;
  if (!extend)
    return;
  const MARGINS one{1, 1, 1, 1};
  (void)extend(hwnd, &one);
}

void move_with_pointer(Shell::State& s, LPARAM at) {
  // The page's word comes after the press; if the button has been let go
  // since, a move begun now would follow the pointer with no button held.
  const int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  if (!(::GetAsyncKeyState(button) & 0x8000))
    return;
  ::ReleaseCapture();
  ::SendMessageW(s.window, WM_NCLBUTTONDOWN, HTCAPTION, at);
}

// The edges of the monitor at which an auto-hide app bar (the taskbar set to
// hide itself) waits, as bits 1 << ABE_LEFT .. 1 << ABE_BOTTOM.
unsigned autohide_bar_edges(const RECT& monitor) {
  if (const auto told = w32::autohide_bar_edges_told())
    return *told;
  APPBARDATA taskbar{};
  taskbar.cbSize = sizeof taskbar;
  if (!(::SHAppBarMessage(ABM_GETSTATE, &taskbar) & ABS_AUTOHIDE))
    return 0;
  unsigned edges = 0;
  for (const UINT edge : {ABE_LEFT, ABE_TOP, ABE_RIGHT, ABE_BOTTOM}) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.uEdge = edge;
    bar.rc = monitor;
    if (::SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar))
      edges |= 1u << edge;
  }
  return edges;
}

// A maximized window fills the work area. With an auto-hide taskbar the work
// area reaches the monitor's edge where the bar waits, and a window over that
// edge keeps the bar from ever coming up: the window leaves it the strip that
// the hidden bar holds there, as the system's own windows do.
RECT maximized_area(const MONITORINFO& mi) {
  RECT r = mi.rcWork;
  const RECT& m = mi.rcMonitor;
  const unsigned edges = autohide_bar_edges(m);
  if (edges & (1u << ABE_LEFT) && r.left == m.left)
    r.left += AUTOHIDE_STRIP;
  if (edges & (1u << ABE_TOP) && r.top == m.top)
    r.top += AUTOHIDE_STRIP;
  if (edges & (1u << ABE_RIGHT) && r.right == m.right)
    r.right -= AUTOHIDE_STRIP;
  if (edges & (1u << ABE_BOTTOM) && r.bottom == m.bottom)
    r.bottom -= AUTOHIDE_STRIP;
  return r;
}

LRESULT hit_test(Shell::State& s, HWND hwnd, LPARAM lp) {
  if (!s.context.window.resizable || ::IsZoomed(hwnd))
    return HTCLIENT;
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  const int edge = edge_of(s);
  const bool left = x < r.left + edge, right = x >= r.right - edge;
  const bool top = y < r.top + edge, bottom = y >= r.bottom - edge;
  if (top && left)
    return HTTOPLEFT;
  if (top && right)
    return HTTOPRIGHT;
  if (bottom && left)
    return HTBOTTOMLEFT;
  if (bottom && right)
    return HTBOTTOMRIGHT;
  if (left)
    return HTLEFT;
  if (right)
    return HTRIGHT;
  if (top)
    return HTTOP;
  if (bottom)
    return HTBOTTOM;
  return HTCLIENT;
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Shell::State* s = current();
  if (!s || s->window != hwnd)
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
  case WM_NCCALCSIZE:
    // No frame and no title bar: the page draws its own top bar. A maximized
    // window keeps inside the monitor's work area.
    if (wp && ::IsZoomed(hwnd)) {
      auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
      MONITORINFO mi{};
      mi.cbSize = sizeof mi;
      if (::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi))
        p->rgrc[0] = maximized_area(mi);
    }
    return 0;
  case WM_NCHITTEST:
    return hit_test(*s, hwnd, lp);
  case WM_GETMINMAXINFO: {
    auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
    mm->ptMinTrackSize.x = LONG(std::lround(s->context.window.min_width * s->scale));
    mm->ptMinTrackSize.y = LONG(std::lround(s->context.window.min_height * s->scale));
    return 0;
  }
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
  case WM_DPICHANGED: {
    s->scale = HIWORD(wp) / 96.0;
    const auto* r = reinterpret_cast<const RECT*>(lp);
    ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    WindowEvent e;
    e.kind = WindowEventKind::ScaleFactorChanged;
    e.scale = s->scale;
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
  case WM_AURVIK_DRAG:
    move_with_pointer(*s, lp);
    return 0;
  case WM_QUERYENDSESSION:
    return TRUE;
  case WM_ENDSESSION:
    // The session ends: once this returns the process may be ended at any
    // moment, so the Exit event's steps run now, as on a clean exit.
    if (wp) {
      detail::exit_on_loop(0);
      w32::run_exit_steps(*s);
    }
    return 0;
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

HICON icon_handle(const Icon& icon);

} // namespace

namespace w32 {

void fit_webview(Shell::State& s) {
  if (!s.webview)
    return;
  RECT r{};
  ::GetClientRect(s.window, &r);
  // The band stays the window's own, where WM_NCHITTEST answers the edges;
  // a maximized window has none.
  if (s.context.window.resizable && !::IsZoomed(s.window) && !::IsIconic(s.window)) {
    const int edge = edge_of(s);
    if (r.right - r.left > 2 * edge && r.bottom - r.top > 2 * edge)
      ::InflateRect(&r, -edge, -edge);
  }
  s.webview->fit(r);
}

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
    wc.hIcon = icon_handle(*s.context.default_icon);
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

void start_dragging(Shell::State& s) {
  // The move loop is modal: run inside the page's message handler it would
  // hold the web view's event there, so it runs on the next turn of the loop,
  // from where the pointer is now.
  POINT at{};
  ::GetCursorPos(&at);
  ::PostMessageW(s.window, WM_AURVIK_DRAG, 0, MAKELPARAM(LOWORD(at.x), LOWORD(at.y)));
}

void toggle_maximize(Shell::State& s) {
  ::ShowWindow(s.window, ::IsZoomed(s.window) ? SW_RESTORE : SW_MAXIMIZE);
}

} // namespace w32

namespace {

// A colour icon from the RGBA picture, with its alpha.
HICON icon_handle(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < size_t(icon.width) * icon.height * 4)
    return nullptr;
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = LONG(icon.width);
  bi.bV5Height = -LONG(icon.height);
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_BITFIELDS;
  bi.bV5RedMask = 0x00ff0000;
  bi.bV5GreenMask = 0x0000ff00;
  bi.bV5BlueMask = 0x000000ff;
  bi.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC dc = ::GetDC(nullptr);
  HBITMAP colour =
      ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, dc);
  if (!colour)
    return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < size_t(icon.width) * icon.height; ++i) {
    out[i * 4 + 0] = icon.rgba[i * 4 + 2];
    out[i * 4 + 1] = icon.rgba[i * 4 + 1];
    out[i * 4 + 2] = icon.rgba[i * 4 + 0];
    out[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  HBITMAP mask = ::CreateBitmap(int(icon.width), int(icon.height), 1, 1, nullptr);
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmColor = colour;
  ii.hbmMask = mask;
  HICON h = ::CreateIconIndirect(&ii);
  ::DeleteObject(colour);
  ::DeleteObject(mask);
  return h;
}

} // namespace

namespace w32 {
HICON make_icon(const Icon& icon) { return icon_handle(icon); }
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

ShellResult<double> Window::scale_factor() const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  return scale_of(s->window);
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
  out.scale = scale_of(s->window);
  return std::optional<Monitor>(out);
}

ShellStatus Window::set_size(double logical_width, double logical_height) const {
  auto* s = window_state(label_);
  if (!s)
    return fail(std::string(GONE));
  const double scale = scale_of(s->window);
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
