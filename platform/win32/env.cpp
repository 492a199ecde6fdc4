/*
 * Answers questions about the process and the machine by asking Windows: variables, folders, disk
 * space, arguments, the executable's path. Names and paths pass through win::wide on the way in
 * and win::narrow on the way out, except in get_system_directory, which fills the caller's UTF-16
 * buffer directly. The functions share no state of their own.
 */
#include "platform/env.hpp"

#include "wide.hpp" // <windows.h> before the headers that need it
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

namespace platform {

namespace fs = std::filesystem;

std::optional<std::string> env_var(const std::string& name) {
  const std::wstring w = win::wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(w.c_str(), buffer.data(), DWORD(buffer.size()));
    // A variable set to nothing also gives length 0, so the error code tells it from a missing
    // one; it is cleared before the call because success need not reset it.
    if (n == 0)
      return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>("");
    // On success n leaves out the terminator, otherwise it is the size needed with it: 300
    // characters give 301, and the second pass returns 300. Looping covers a value that grows
    // between calls.
    if (n < buffer.size())
      return win::narrow(buffer.data(), n);
    buffer.resize(n);
  }
}

void set_env_var(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(win::wide(name).c_str(), win::wide(value).c_str());
}

uint32_t get_system_directory(char16_t* buffer, uint32_t size) {
  return ::GetSystemDirectoryW(reinterpret_cast<wchar_t*>(buffer), size);
}

OsResult<std::string> roaming_appdata_folder() {
  // FOLDERID_RoamingAppData.
  static const GUID ROAMING_APP_DATA = {
      0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
  PWSTR path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(ROAMING_APP_DATA, 0, nullptr, &path);
  if (FAILED(hr)) {
    ::CoTaskMemFree(path);
    // A wrapped Win32 error is unwrapped to its plain code: 0x80070005 becomes 5. Other HRESULTs
    // stay whole.
    return os_fail(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? uint32_t(HRESULT_CODE(hr))
                                                          : uint32_t(hr));
  }
  std::string text = win::narrow(path, wcslen(path));
  ::CoTaskMemFree(path);
  return text;
}

std::string temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  // A result above 261 is the size needed, not a length, so the buffer holds no path.
  if (n == 0 || n > MAX_PATH + 1)
    return "C:\\Windows\\Temp\\";
  return win::narrow(buffer, n);
}

OsResult<uint64_t> free_disk_bytes(const std::string& path) {
  ULARGE_INTEGER free_to_caller{};
  if (!::GetDiskFreeSpaceExW(win::wide(path).c_str(), &free_to_caller, nullptr, nullptr))
    return win::last_error();
  return uint64_t(free_to_caller.QuadPart);
}

// On Windows a Windows text is already a path of this host.
fs::path host_path(const std::string& windows_path) { return fs::path(win::wide(windows_path)); }
std::string windows_path(const fs::path& host) { return win::narrow(host.wstring()); }

std::vector<std::string> process_arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide_args)
    return out;
  for (int i = 0; i < count; ++i)
    out.push_back(win::narrow(wide_args[i], wcslen(wide_args[i])));
  ::LocalFree(wide_args);
  return out;
}

fs::path current_exe_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0)
      return {};
    // A path that doesn't fit is cut and n equals the buffer size, with no hint of the length
    // needed; hence the doubling, 260 to 520 and on.
    if (n < buffer.size())
      return fs::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

uint32_t current_pid() { return uint32_t(::GetCurrentProcessId()); }

} // namespace platform
