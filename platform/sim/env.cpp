#include "platform/env.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

#include <mutex>

#include "machine.hpp"
#include "platform/security.hpp"
#include "platform/text.hpp"
#include "sim_machine.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string machine_user() {
  auto s = sim::read_doc("settings.json");
  if (s && s->is_object()) {
    auto it = s->find("user");
    if (it != s->end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  }
  return "player";
}

std::string profile_folder() {
  if (current_token() == TokenKind::System)
    return "C:\\Windows\\System32\\config\\systemprofile";
  return "C:\\Users\\" + machine_user();
}

// The values Windows gives a process of the token when the real environment
// has none (a Linux environment knows nothing of them).
std::optional<std::string> windows_default(const std::string& name) {
  const std::string profile = profile_folder();
  struct Entry {
    const char* name;
    std::string value;
  };
  const Entry entries[] = {
      {"APPDATA", profile + "\\AppData\\Roaming"},
      {"LOCALAPPDATA", profile + "\\AppData\\Local"},
      {"USERPROFILE", profile},
      {"TEMP", current_token() == TokenKind::System ? std::string("C:\\Windows\\Temp")
                                                    : profile + "\\AppData\\Local\\Temp"},
      {"TMP", current_token() == TokenKind::System ? std::string("C:\\Windows\\Temp")
                                                   : profile + "\\AppData\\Local\\Temp"},
      {"ProgramData", "C:\\ProgramData"},
      {"ProgramFiles", "C:\\Program Files"},
      {"SystemRoot", "C:\\Windows"},
      {"windir", "C:\\Windows"},
      {"SystemDrive", "C:"},
      {"USERNAME", current_token() == TokenKind::System ? std::string("SYSTEM") : machine_user()},
  };
  for (const auto& e : entries)
    if (ascii_iequal(e.name, name))
      return e.value;
  return std::nullopt;
}

} // namespace

std::optional<std::string> env_var(const std::string& name) {
  // Windows variable names are matched without regard to case.
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq)
      continue;
    if (ascii_iequal(std::string(*e, size_t(eq - *e)), name))
      return std::string(eq + 1);
  }
  return windows_default(name);
}

void set_env_var(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

uint32_t get_system_directory(char16_t* buffer, uint32_t size) {
  if (sim::forced_fault("GetSystemDirectoryW") != 0)
    return 0;
  std::string folder = "C:\\Windows\\System32";
  auto s = sim::read_doc("settings.json");
  if (s && s->is_object() && s->contains("system_directory") &&
      (*s)["system_directory"].is_string())
    folder = (*s)["system_directory"].get<std::string>();
  const std::u16string u = utf8_to_utf16(folder);
  if (u.size() + 1 > size)
    return uint32_t(u.size() + 1);
  std::copy(u.begin(), u.end(), buffer);
  buffer[u.size()] = 0;
  return uint32_t(u.size());
}

OsResult<std::string> roaming_appdata_folder() {
  if (uint32_t code = sim::forced_fault("SHGetKnownFolderPath"))
    return os_fail(code);
  return profile_folder() + "\\AppData\\Roaming";
}

std::string temp_folder() {
  for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
    auto v = env_var(name);
    if (v && !v->empty()) {
      std::string t = *v;
      if (t.back() != '\\')
        t.push_back('\\');
      return t;
    }
  }
  return "C:\\Windows\\";
}

OsResult<uint64_t> free_disk_bytes(const std::string& path) {
  if (uint32_t code = sim::forced_fault("GetDiskFreeSpaceExW"))
    return os_fail(code);
  auto s = sim::read_doc("settings.json");
  if (s && s->is_object() && s->contains("free_disk_bytes") &&
      (*s)["free_disk_bytes"].is_number_unsigned())
    return (*s)["free_disk_bytes"].get<uint64_t>();
  struct statvfs st {};
  fs::path p = host_path(path);
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p)
    p = p.parent_path();
  if (::statvfs(p.c_str(), &st) != 0)
    return os_fail(ERROR_PATH_NOT_FOUND_CODE);
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

fs::path host_path(const std::string& text) {
  // "X:\..." or "X:/..." lives on the machine's drive folder X/.
  if (text.size() >= 2 && std::isalpha(uint8_t(text[0])) && text[1] == ':') {
    std::string rest = text.substr(2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    while (!rest.empty() && rest.front() == '/')
      rest.erase(rest.begin());
    fs::path p = sim::machine_root() / std::string(1, char(std::toupper(uint8_t(text[0]))));
    return rest.empty() ? p : p / rest;
  }
  std::string t = text;
  std::replace(t.begin(), t.end(), '\\', '/');
  return fs::path(t);
}

std::string windows_path(const fs::path& host) {
  const std::string root = sim::machine_root().string() + "/";
  const std::string h = host.lexically_normal().string();
  if (h.size() > root.size() + 1 && h.compare(0, root.size(), root) == 0 &&
      std::isupper(uint8_t(h[root.size()])) &&
      (h.size() == root.size() + 1 || h[root.size() + 1] == '/')) {
    std::string rest = h.substr(root.size() + 1);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string(1, h[root.size()]) + ":" + (rest.empty() ? "\\" : rest);
  }
  return host.string();
}

namespace {
std::mutex g_exe_mutex;
fs::path g_exe_override;
} // namespace

std::vector<std::string> process_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

fs::path current_exe_path() {
  {
    std::lock_guard lock(g_exe_mutex);
    if (!g_exe_override.empty())
      return g_exe_override;
  }
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

uint32_t current_pid() { return uint32_t(::getpid()); }

} // namespace platform

void sim::override_current_exe(const fs::path& path) {
  std::lock_guard lock(platform::g_exe_mutex);
  platform::g_exe_override = path;
}
