// The tray icon and its menu on Shell_NotifyIconW. A hidden window of its own
// receives the icon's notifications, and Explorer's word that it started
// again (TaskbarCreated), after which the icon is added anew.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <map>

#include "shell_state.hpp"

namespace platform::shell {
namespace {

constexpr UINT WM_AURVIK_TRAY = WM_APP + 10;
constexpr wchar_t TRAY_CLASS[] = L"AurvikTrayWindow";
constexpr UINT FIRST_COMMAND = 1000;

struct Tray {
  TraySpec spec;
  UINT uid = 1;
  HICON icon = nullptr;
  std::string tooltip;
};

struct TrayHost {
  HWND window = nullptr;
  UINT taskbar_created = 0;
  std::map<std::string, std::string> texts; // menu item id -> text
  std::map<std::string, Tray*> trays;
};

TrayHost& host() {
  static auto* h = new TrayHost;
  return *h;
}

Tray* tray_of_uid(UINT uid) {
  for (auto& [id, t] : host().trays)
    if (t->uid == uid)
      return t;
  return nullptr;
}

NOTIFYICONDATAW icon_data(const Tray& t) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = host().window;
  d.uID = t.uid;
  d.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  d.uCallbackMessage = WM_AURVIK_TRAY;
  d.hIcon = t.icon;
  const std::wstring tip = w32::wide(t.tooltip).substr(0, 127);
  wcsncpy(d.szTip, tip.c_str(), 127);
  return d;
}

bool add_icon(Tray& t) {
  NOTIFYICONDATAW d = icon_data(t);
  return ::Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
}

void show_menu(Tray& t) {
  HMENU menu = ::CreatePopupMenu();
  if (!menu)
    return;
  for (size_t i = 0; i < t.spec.menu.size(); ++i) {
    const std::string& id = t.spec.menu[i].id();
    ::AppendMenuW(menu, MF_STRING, FIRST_COMMAND + i, w32::wide(host().texts[id]).c_str());
  }
  POINT at{};
  ::GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  ::SetForegroundWindow(host().window);
  const UINT chosen = UINT(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                            at.x, at.y, 0, host().window, nullptr));
  ::PostMessageW(host().window, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
  if (chosen >= FIRST_COMMAND && chosen < FIRST_COMMAND + t.spec.menu.size() && t.spec.on_menu)
    t.spec.on_menu(t.spec.menu[chosen - FIRST_COMMAND].id());
}

void notify(Tray& t, UINT event) {
  TrayClick c;
  switch (event) {
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN:
    c.state = ButtonState::Down;
    break;
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
  case WM_MBUTTONUP:
    c.state = ButtonState::Up;
    break;
  case WM_LBUTTONDBLCLK:
  case WM_RBUTTONDBLCLK:
  case WM_MBUTTONDBLCLK:
    c.kind = TrayClick::Kind::DoubleClick;
    c.state = ButtonState::Down;
    break;
  case WM_MOUSEMOVE:
    c.kind = TrayClick::Kind::Move;
    break;
  default:
    return;
  }
  if (event == WM_RBUTTONDOWN || event == WM_RBUTTONUP || event == WM_RBUTTONDBLCLK)
    c.button = MouseButton::Right;
  else if (event == WM_MBUTTONDOWN || event == WM_MBUTTONUP || event == WM_MBUTTONDBLCLK)
    c.button = MouseButton::Middle;
  if (t.spec.on_click)
    t.spec.on_click(c);
  // The menu opens on the release, as the system's own icons do.
  if (event == WM_RBUTTONUP || (event == WM_LBUTTONUP && t.spec.menu_on_left_click))
    show_menu(t);
}

LRESULT CALLBACK tray_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_AURVIK_TRAY) {
    if (Tray* t = tray_of_uid(UINT(wp)))
      notify(*t, UINT(LOWORD(lp)));
    return 0;
  }
  if (host().taskbar_created && msg == host().taskbar_created) {
    for (auto& [id, t] : host().trays)
      add_icon(*t);
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

ShellStatus ensure_host() {
  TrayHost& h = host();
  if (h.window)
    return {};
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = tray_proc;
  wc.hInstance = instance;
  wc.lpszClassName = TRAY_CLASS;
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the tray icon cannot be made: " + w32::error_text(::GetLastError()));
  // A hidden top-level window, not a message-only one: only top-level windows
  // hear that Explorer started again.
  h.window = ::CreateWindowExW(WS_EX_TOOLWINDOW, TRAY_CLASS, L"Aurvik tray", WS_POPUP, 0, 0, 0, 0,
                               nullptr, nullptr, instance, nullptr);
  if (!h.window)
    return fail("the tray icon cannot be made: " + w32::error_text(::GetLastError()));
  h.taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  return {};
}

} // namespace

namespace w32 {
// At the end of the loop: an icon left behind would stay in the notification
// area until the pointer passes over it.
void remove_tray_icons() {
  for (auto& [id, t] : host().trays) {
    NOTIFYICONDATAW d = icon_data(*t);
    ::Shell_NotifyIconW(NIM_DELETE, &d);
  }
}
} // namespace w32

ShellResult<MenuItem> create_menu_item(const std::string& id, const std::string& text) {
  host().texts[id] = text;
  return MenuItem(id);
}

ShellStatus MenuItem::set_text(const std::string& text) const {
  auto it = host().texts.find(id_);
  if (it == host().texts.end())
    return fail("no menu item " + id_);
  it->second = text;
  return {};
}

ShellStatus create_tray(const TraySpec& spec) {
  if (host().trays.count(spec.id))
    return fail("a tray icon " + spec.id + " exists already");
  for (const auto& item : spec.menu)
    if (!host().texts.count(item.id()))
      return fail("no menu item " + item.id());
  if (auto made = ensure_host(); !made)
    return made;
  auto* t = new Tray;
  t->spec = spec;
  t->uid = UINT(host().trays.size() + 1);
  t->tooltip = spec.tooltip;
  if (spec.icon)
    t->icon = w32::make_icon(*spec.icon);
  if (!add_icon(*t)) {
    const DWORD code = ::GetLastError();
    delete t;
    return fail("the tray icon cannot be added: " + w32::error_text(code));
  }
  host().trays[spec.id] = t;
  return {};
}

bool tray_exists(const std::string& id) { return host().trays.count(id) != 0; }

ShellStatus tray_set_icon(const std::string& id, const std::optional<Icon>& icon) {
  auto it = host().trays.find(id);
  if (it == host().trays.end())
    return fail("no tray icon " + id);
  Tray& t = *it->second;
  HICON old = t.icon;
  t.icon = icon ? w32::make_icon(*icon) : nullptr;
  NOTIFYICONDATAW d = icon_data(t);
  const bool ok = ::Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
  if (old)
    ::DestroyIcon(old);
  if (!ok)
    return fail("the tray icon cannot be changed: " + w32::error_text(::GetLastError()));
  return {};
}

ShellStatus tray_set_tooltip(const std::string& id, const std::string& tooltip) {
  auto it = host().trays.find(id);
  if (it == host().trays.end())
    return fail("no tray icon " + id);
  it->second->tooltip = tooltip;
  NOTIFYICONDATAW d = icon_data(*it->second);
  if (!::Shell_NotifyIconW(NIM_MODIFY, &d))
    return fail("the tray icon cannot be changed: " + w32::error_text(::GetLastError()));
  return {};
}

} // namespace platform::shell
