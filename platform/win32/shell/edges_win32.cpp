// What the frameless window does in place of a frame: the band at its edges
// where a press resizes it, its least size, the area it fills maximized, and
// the moves and maximizing that the page asks for.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>
#include <windowsx.h>

#include <cmath>

#include "shell_state.hpp"

namespace platform::shell::w32 {
namespace {

// Where a press on the edge of the frameless window resizes it.
constexpr int RESIZE_EDGE = 6;
// What a maximized window leaves at an edge where an auto-hide taskbar waits,
// in pixels: the pointer there brings the bar up.
constexpr int AUTOHIDE_STRIP = 2;
// The page's word to start a move, run after its handler has returned.
constexpr UINT WM_AURVIK_DRAG = WM_APP + 2;

int edge_of(const Shell::State& s) { return int(std::lround(RESIZE_EDGE * s.scale)); }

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
  if (const auto told = autohide_bar_edges_told())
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

} // namespace

bool frame_message(Shell::State& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  result = 0;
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
    return true;
  case WM_NCHITTEST:
    result = hit_test(s, hwnd, lp);
    return true;
  case WM_GETMINMAXINFO: {
    auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
    mm->ptMinTrackSize.x = LONG(std::lround(s.context.window.min_width * s.scale));
    mm->ptMinTrackSize.y = LONG(std::lround(s.context.window.min_height * s.scale));
    return true;
  }
  case WM_AURVIK_DRAG:
    move_with_pointer(s, lp);
    return true;
  default:
    return false;
  }
}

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

} // namespace platform::shell::w32
