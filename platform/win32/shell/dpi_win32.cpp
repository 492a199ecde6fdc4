// The window's scale: the monitor's DPI, read for the window where the system
// can give it, and the system's word that it changed.
#include <windows.h>

#include "shell_state.hpp"

namespace platform::shell {
namespace w32 {
namespace {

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

} // namespace

double scale_of(HWND hwnd) { return dpi_of(hwnd) / 96.0; }

bool dpi_message(Shell::State& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg != WM_DPICHANGED)
    return false;
  s.scale = HIWORD(wp) / 96.0;
  const auto* r = reinterpret_cast<const RECT*>(lp);
  ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  WindowEvent e;
  e.kind = WindowEventKind::ScaleFactorChanged;
  e.scale = s.scale;
  window_event(s, e);
  result = 0;
  return true;
}

} // namespace w32

ShellResult<double> Window::scale_factor() const {
  auto* s = detail::window_state(label_);
  if (!s)
    return fail(std::string(detail::WINDOW_GONE));
  return w32::scale_of(s->window);
}

} // namespace platform::shell
