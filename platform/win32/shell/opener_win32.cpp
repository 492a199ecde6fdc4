// Opening a web address with the system's handler: ShellExecuteExW on the
// address alone, never a command line.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cstdio>

#include "shell_state.hpp"

namespace platform::shell {
namespace {

ShellStatus shell_open(const std::wstring& target) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info))
    return fail(w32::error_text(::GetLastError()));
  return {};
}

} // namespace

ShellStatus open_url(const std::string& url) {
  // Only web and mail addresses: a file path or another scheme here would let
  // the page start programs.
  std::string scheme;
  for (char c : url.substr(0, url.find(':')))
    scheme.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  const bool web = scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel";
  bool clean = url.find(':') != std::string::npos;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f)
      clean = false;
  if (!web || !clean)
    return fail("cannot open " + url);
  const std::wstring target = w32::wide(url);
  // On the UI thread this is the page's message handler, where the wait for
  // the browser to start must not happen: the opening runs on the next turn
  // of the loop, and what fails there is written to the log.
  if (w32::on_ui_thread() && w32::post_to_ui([target, url] {
        if (auto opened = shell_open(target); !opened) {
          std::fprintf(stderr, "aurvik: cannot open %s: %s\n", url.c_str(), opened.error().c_str());
          std::fflush(stderr);
        }
      }))
    return {};
  return shell_open(target);
}

} // namespace platform::shell
