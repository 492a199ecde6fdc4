// The tray icon and its menu on Shell_NotifyIconW. A hidden window of its own
// receives the icon's notifications, and Explorer's word that it started
// again (TaskbarCreated), after which the icon is added anew. At logon the
// program may start before the notification area is there: an icon that
// cannot be added yet is kept, and added when Explorer says it is ready or on
// one of a few retries.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cstdio>
#include <map>

#include "shell_state.hpp"

namespace platform::shell {
namespace {

constexpr UINT WM_AURVIK_TRAY = WM_APP + 10;
constexpr wchar_t TRAY_CLASS[] = L"AurvikTrayWindow";
constexpr UINT FIRST_COMMAND = 1000;
constexpr UINT_PTR RETRY_TIMER = 1;
constexpr UINT RETRY_MS = 2000;
constexpr int RETRIES = 15; // half a minute, then only TaskbarCreated

struct Tray {
  TraySpec spec;
  UINT uid = 1;
  HICON icon = nullptr;
  std::string tooltip;
  bool shown = false; // in the notification area now
};

struct TrayHost {
  HWND window = nullptr;
  UINT taskbar_created = 0;
  std::map<std::string, std::string> texts; // menu item id -> text
  std::map<std::string, Tray*> trays;
  int retries_left = 0;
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

// Shell_NotifyIcon can report a failed add once its own wait for Explorer
// has run out, while Explorer still adds the icon; every later add of it then
// fails. An icon that takes a change after a failed add is there. The error
// of the add is the one kept for the caller.
bool add_icon(Tray& t) {
  NOTIFYICONDATAW d = icon_data(t);
  const w32::TrayAddFault fault = w32::tray_add_fault();
  bool added = fault != w32::TrayAddFault::Refused && ::Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
  if (fault != w32::TrayAddFault::None)
    added = false;
  if (!added) {
    const DWORD add_error = ::GetLastError();
    added = ::Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
    ::SetLastError(add_error);
  }
  t.shown = added;
  return t.shown;
}

// Every icon that is not in the notification area, once more; the timer runs
// while one is missing and retries are left.
void add_missing_icons() {
  TrayHost& h = host();
  bool missing = false;
  for (auto& [id, t] : h.trays)
    if (!t->shown && !add_icon(*t))
      missing = true;
  if (missing && h.retries_left > 0) {
    --h.retries_left;
    ::SetTimer(h.window, RETRY_TIMER, RETRY_MS, nullptr);
  } else {
    ::KillTimer(h.window, RETRY_TIMER);
  }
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
    // Explorer (re)started: no icon of ours is in its notification area.
    for (auto& [id, t] : host().trays)
      t->shown = false;
    host().retries_left = RETRIES;
    add_missing_icons();
    return 0;
  }
  if (msg == WM_TIMER && wp == RETRY_TIMER) {
    add_missing_icons();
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
  // An elevated Explorer's word still reaches a program of normal rights.
  if (h.taskbar_created)
    ::ChangeWindowMessageFilterEx(h.window, h.taskbar_created, MSGFLT_ALLOW, nullptr);
  return {};
}

} // namespace

namespace w32 {
// At the end of the loop: an icon left behind would stay in the notification
// area until the pointer passes over it.
void remove_tray_icons() {
  for (auto& [id, t] : host().trays) {
    if (!t->shown)
      continue;
    NOTIFYICONDATAW d = icon_data(*t);
    ::Shell_NotifyIconW(NIM_DELETE, &d);
    t->shown = false;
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
  host().trays[spec.id] = t;
  if (!add_icon(*t)) {
    std::fprintf(stderr, "aurvik: the tray icon is not shown yet: %s\n",
                 w32::error_text(::GetLastError()).c_str());
    std::fflush(stderr);
    host().retries_left = RETRIES - 1;
    ::SetTimer(host().window, RETRY_TIMER, RETRY_MS, nullptr);
  }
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
  // An icon not shown yet gets the new picture when it is added.
  const bool ok = !t.shown || ::Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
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
  if (it->second->shown && !::Shell_NotifyIconW(NIM_MODIFY, &d))
    return fail("the tray icon cannot be changed: " + w32::error_text(::GetLastError()));
  return {};
}

} // namespace platform::shell
