// The box that tells the user why the program cannot go on, in the system's
// UI language (English or Russian, the program's two), with the runtime's
// download page as a link when that is what is missing. A process that was
// given a standard error (a console, a test, a redirect) also has the line
// there; one started from a console window without one attaches to it.
#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "shell_state.hpp"

namespace platform::shell::w32 {
namespace {

constexpr const wchar_t* FAULT_TEXT = L"error while running Aurvik";
constexpr const wchar_t* RUNTIME_PAGE = L"https://developer.microsoft.com/microsoft-edge/webview2/";

struct Words {
  const wchar_t* runtime_before;
  const wchar_t* runtime_link;
  const wchar_t* runtime_after;
  const wchar_t* other;
  const wchar_t* details;
};

constexpr Words ENGLISH{
    L"Aurvik shows its window with the Microsoft Edge WebView2 Runtime, which is missing or too "
    L"old on this computer. Install it from ",
    L"Microsoft's WebView2 page", L" and start Aurvik again.",
    L"Aurvik cannot go on and closes. Starting it again often helps; the details are below.",
    L"Details"};
constexpr Words RUSSIAN{
    L"Aurvik показывает своё окно через Microsoft Edge WebView2 Runtime, а на этом компьютере его "
    L"нет или он слишком старый. Установите его со ",
    L"страницы WebView2 от Microsoft", L" и запустите Aurvik снова.",
    L"Aurvik не может продолжить работу и закрывается. Часто помогает запустить его снова; "
    L"подробности ниже.",
    L"Подробности"};

const Words& words() {
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_RUSSIAN ? RUSSIAN : ENGLISH;
}

// Whether whoever started the process gave it a standard error; read once,
// before a console is attached.
bool started_with_stderr() {
  static const bool given = [] {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    return err != nullptr && err != INVALID_HANDLE_VALUE;
  }();
  return given;
}

void open_page(const wchar_t* url) {
  ::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

HRESULT CALLBACK dialog_event(HWND, UINT msg, WPARAM, LPARAM lp, LONG_PTR) {
  if (msg == TDN_HYPERLINK_CLICKED && lp) {
    const std::wstring url(reinterpret_cast<const wchar_t*>(lp));
    if (url == RUNTIME_PAGE)
      open_page(RUNTIME_PAGE);
  }
  return S_OK;
}

void CALLBACK help_pressed(LPHELPINFO) { open_page(RUNTIME_PAGE); }

using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The task dialog of the common controls 6 where the program's manifest gives
// them; a message box, whose Help button opens the page, where not.
void show_box(const std::wstring& content, const std::wstring& plain, const std::wstring& detail,
              bool link) {
  const Words& w = words();
  HMODULE controls = ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto task_dialog = controls ? reinterpret_cast<TaskDialogFn>(reinterpret_cast<void*>(
                                    ::GetProcAddress(controls, "TaskDialogIndirect")))
                              : nullptr;
  if (task_dialog) {
    TASKDIALOGCONFIG c{};
    c.cbSize = sizeof c;
    c.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
    c.dwCommonButtons = TDCBF_OK_BUTTON;
    c.pszWindowTitle = L"Aurvik";
    c.pszMainIcon = TD_ERROR_ICON;
    c.pszMainInstruction = FAULT_TEXT;
    c.pszContent = content.c_str();
    const std::wstring expanded = detail;
    if (!expanded.empty()) {
      c.pszExpandedInformation = expanded.c_str();
      c.pszCollapsedControlText = w.details;
      c.pszExpandedControlText = w.details;
    }
    c.pfCallback = dialog_event;
    if (SUCCEEDED(task_dialog(&c, nullptr, nullptr, nullptr)))
      return;
  }
  std::wstring text = std::wstring(FAULT_TEXT) + L"\n\n" + plain;
  if (!detail.empty())
    text += L"\n\n" + std::wstring(w.details) + L": " + detail;
  MSGBOXPARAMSW p{};
  p.cbSize = sizeof p;
  p.lpszText = text.c_str();
  p.lpszCaption = L"Aurvik";
  p.dwStyle = MB_OK | MB_ICONERROR | MB_SETFOREGROUND | (link ? MB_HELP : 0);
  p.lpfnMsgBoxCallback = link ? help_pressed : nullptr;
  ::MessageBoxIndirectW(&p);
}

} // namespace

void attach_parent_console() {
  // A GUI program started from a console window is not given that console;
  // it joins it so that its lines are seen there.
  if (started_with_stderr() || !::AttachConsole(ATTACH_PARENT_PROCESS))
    return;
  (void)std::freopen("CONOUT$", "w", stdout);
  (void)std::freopen("CONOUT$", "w", stderr);
  // The program's lines are UTF-8 (the system's messages in Russian among
  // them); a console shows bytes in its own code page, which would garble
  // them. The console is the starter's: its code page is given back at exit.
  static UINT before = 0;
  before = ::GetConsoleOutputCP();
  if (before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
    std::atexit([] { ::SetConsoleOutputCP(before); });
}

void tell_fault(const std::string& text) {
  if (started_with_stderr())
    return;
  const std::wstring other = words().other;
  show_box(other, other, wide(text), false);
}

void tell_runtime_missing(const std::string& text) {
  if (started_with_stderr())
    return;
  const Words& w = words();
  const std::wstring content = std::wstring(w.runtime_before) + L"<a href=\"" + RUNTIME_PAGE +
                               L"\">" + w.runtime_link + L"</a>" + w.runtime_after;
  const std::wstring plain = std::wstring(w.runtime_before) + w.runtime_link + L" (" +
                             RUNTIME_PAGE + L")" + w.runtime_after;
  show_box(content, plain, wide(text), true);
}

} // namespace platform::shell::w32
