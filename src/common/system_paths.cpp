#include "common/system_paths.hpp"

#include "common/app_identity.hpp"
#include "platform/env.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"

namespace aurvik {
namespace {

constexpr uint32_t MAX_PATH_UNITS = 260;

std::string system32_folder() {
  char16_t buffer[MAX_PATH_UNITS] = {};
  const uint32_t len = platform::get_system_directory(buffer, MAX_PATH_UNITS);
  // 0 is a failure; a length above 259 means the folder did not fit.
  if (len == 0 || len > MAX_PATH_UNITS - 1)
    return "C:\\Windows\\System32";
  return platform::utf16_to_utf8(buffer, len);
}

} // namespace

std::string system32_path(const std::string& file_name) {
  return system32_folder() + "\\" + file_name;
}

platform::Result<std::string, std::string> own_executable_path() {
  const auto host = platform::current_exe_path();
  if (host.empty())
    return platform::fail(platform::os_error(platform::ERROR_FILE_NOT_FOUND_CODE).text());
  return platform::windows_path(host);
}

platform::Result<std::string, std::string> parent_folder(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  if (cut == std::string::npos || cut == 0)
    return platform::fail(platform::os_error(platform::ERROR_PATH_NOT_FOUND_CODE).text());
  return path.substr(0, cut);
}

std::string powershell_path() { return system32_path("WindowsPowerShell\\v1.0\\powershell.exe"); }

common::ProgramCall powershell_call(const std::string& script) {
  common::ProgramCall call;
  call.program = powershell_path();
  call.args = {"-NoProfile", "-NonInteractive", "-Command", script};
  call.limit_ms = platform::INFINITE_MS;
  return call;
}

std::optional<std::string> appdata_data_folder() {
  auto appdata = platform::env_var("APPDATA");
  if (!appdata || appdata->empty())
    return std::nullopt;
  std::string path = std::move(*appdata);
  if (path.back() != '\\' && path.back() != '/')
    path.push_back('\\');
  return path + common::APP_IDENTIFIER;
}

} // namespace aurvik
