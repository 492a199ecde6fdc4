// One running instance per user and per data folder: a named mutex in the
// session's namespace, and the message-only window of the running instance,
// to which a second launch hands its arguments and working folder with
// WM_COPYDATA. Both ends check that the other is a process of the same user.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "shell_state.hpp"
#include "shell_steps.hpp"

namespace platform::shell::w32 {
namespace {

constexpr ULONG_PTR HANDOVER_TAG = 0x41555256; // "AURV"
constexpr size_t MAX_HANDOVER = 64 * 1024;
constexpr DWORD HANDOVER_WAIT_MS = 10000;

// The user of a process's token, as text; empty when it cannot be read.
std::string user_of_process(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
    return {};
  platform::win::Handle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size ? size : 1);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    return {};
  return platform::win::sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

const std::string& own_user() {
  static const std::string user = user_of_process(::GetCurrentProcess());
  return user;
}

// Whether the window belongs to a process of this user.
bool window_of_same_user(HWND window) {
  DWORD pid = 0;
  if (!window || !::GetWindowThreadProcessId(window, &pid) || pid == 0)
    return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process)
    return false;
  platform::win::Handle owned(process);
  const std::string user = user_of_process(process);
  return !user.empty() && user == own_user();
}

std::string current_folder() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = ::GetCurrentDirectoryW(DWORD(std::size(buffer)), buffer);
  return n && n < std::size(buffer) ? narrow(std::wstring(buffer, n)) : std::string();
}

} // namespace

std::wstring instance_name(const std::string& identifier, const std::string& data_dir) {
  const std::string hex = detail::data_folder_tag(data_dir);
  return wide(identifier + "-" + own_user() + "-" + hex);
}

ShellResult<bool> claim_single_instance(const std::wstring& name,
                                        const std::vector<std::string>& args) {
  // The user's SID is in the name: another user's process cannot hold it.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (!mutex)
    return fail("the instance mutex cannot be made: " + error_text(::GetLastError()));
  if (::GetLastError() != ERROR_ALREADY_EXISTS)
    return false; // the first instance: the handle stays open as long as the process

  nlohmann::json message = {{"args", args}, {"cwd", current_folder()}};
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > MAX_HANDOVER)
    return fail(std::string("the command line is too long to hand over"));
  // The window the running instance will know this launch by.
  HWND own = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
  const ULONGLONG deadline = ::GetTickCount64() + HANDOVER_WAIT_MS;
  while (true) {
    // A running instance that has only just started may not have its window yet.
    HWND target = ::FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr);
    const ULONGLONG now = ::GetTickCount64();
    if (target) {
      if (!window_of_same_user(target))
        return fail(std::string("the running instance belongs to another user"));
      // The running instance brings its window forward, which only the
      // foreground's process (this launch) may let it do.
      DWORD running_pid = 0;
      if (::GetWindowThreadProcessId(target, &running_pid) && running_pid)
        ::AllowSetForegroundWindow(running_pid);
      COPYDATASTRUCT data{};
      data.dwData = HANDOVER_TAG;
      data.cbData = DWORD(text.size());
      data.lpData = const_cast<char*>(text.data());
      DWORD_PTR answer = 0;
      const DWORD wait = DWORD(deadline > now ? deadline - now : 1);
      if (::SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(own),
                                reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                wait, &answer) &&
          answer == TRUE)
        return true;
      return fail(std::string("the running instance did not take the hand-over"));
    }
    if (now >= deadline)
      return fail(std::string("the running instance did not answer within 10 s"));
    ::Sleep(50);
  }
}

void on_copy_data(Shell::State& s, HWND sender, const COPYDATASTRUCT& data, LRESULT& result) {
  result = FALSE;
  if (data.dwData != HANDOVER_TAG || data.cbData > MAX_HANDOVER || (data.cbData && !data.lpData))
    return;
  if (!window_of_same_user(sender))
    return;
  const std::string text(static_cast<const char*>(data.lpData), data.cbData);
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
      !message.contains("cwd") || !message["cwd"].is_string())
    return;
  std::vector<std::string> args;
  for (const auto& a : message["args"]) {
    if (!a.is_string())
      return;
    args.push_back(a.get<std::string>());
  }
  std::string cwd = message["cwd"].get<std::string>();
  result = TRUE;
  // After the answer: the second launch is not kept waiting for the window.
  (void)post_to_ui([&s, args = std::move(args), cwd = std::move(cwd)] {
    if (current() && s.builder.on_second_instance)
      s.builder.on_second_instance(s.builder.app, args, cwd);
  });
}

} // namespace platform::shell::w32
