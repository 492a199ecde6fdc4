// Opening a web address with the system's handler: ShellExecuteExW on the
// address alone, never a command line.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include "shell_state.hpp"

namespace platform::shell {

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

} // namespace platform::shell
