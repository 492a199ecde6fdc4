// The checks of Windows, the web-view runtime and the program's own health:
// the build, the runtime's version, unclean exits, the data folder, free disk
// space, the engine's installer beside the program, the start-with-system
// entry and battery saver.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/ascii.hpp"
#include "diag/check_functions.hpp"
#include "engine_setup/engine_installer.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/registry_values.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"

namespace reg = platform::reg;
namespace fs = std::filesystem;

namespace aurvik {
namespace {

constexpr uint32_t MIN_WINDOWS_BUILD = 17763;
constexpr const char* WEBVIEW_CLIENT_ID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr uint32_t MIN_WEBVIEW_MAJOR = 110;
constexpr uint64_t CRASH_ALERT_COUNT = 3;
constexpr uint64_t LOW_DISK_BYTES = 524'288'000;

// Where the runtime records its version: the 32-bit view of the machine-wide
// install, the machine-wide one, then a per-user install.
struct VersionPlace {
  reg::Hive hive;
  const char* path;
};
constexpr VersionPlace WEBVIEW_PLACES[] = {
    {reg::Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"},
    {reg::Hive::LocalMachine, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
    {reg::Hive::CurrentUser, "Software\\Microsoft\\EdgeUpdate\\Clients\\"},
};

std::optional<std::string> read_hive_text(reg::Hive hive, const std::string& path,
                                          const std::string& name) {
  auto key = reg::open_key(hive, path, KEY_READ_64);
  if (!key)
    return std::nullopt;
  return read_text(*key, name);
}

// The major version of a "pv" text: the piece before its first dot, as a
// plain decimal; 0 means the runtime left a placeholder there.
std::optional<uint32_t> webview_major(const std::string& pv) {
  auto major = parse_u32_decimal(std::string_view(pv).substr(0, pv.find('.')));
  if (!major || *major == 0)
    return std::nullopt;
  return major;
}

} // namespace

std::optional<Finding> check_windows_build(const CheckContext&) {
  auto build = windows_build();
  if (!build || *build >= MIN_WINDOWS_BUILD)
    return std::nullopt;
  return make_finding("c01", "warn", std::nullopt, std::to_string(*build));
}

std::optional<Finding> check_webview_version(const CheckContext&) {
  for (const auto& place : WEBVIEW_PLACES) {
    auto pv = read_hive_text(place.hive, std::string(place.path) + WEBVIEW_CLIENT_ID, "pv");
    if (!pv)
      continue;
    auto major = webview_major(*pv);
    if (!major)
      continue;
    if (*major >= MIN_WEBVIEW_MAJOR)
      return std::nullopt;
    return make_finding("c02", "warn", std::nullopt, std::to_string(*major));
  }
  return std::nullopt;
}

std::optional<Finding> check_last_exit(const CheckContext& ctx) {
  if (!ctx.unclean || ctx.crashes >= CRASH_ALERT_COUNT)
    return std::nullopt;
  return make_finding("c03", "info", std::nullopt, std::nullopt);
}

std::optional<Finding> check_crash_count(const CheckContext& ctx) {
  if (ctx.crashes < CRASH_ALERT_COUNT)
    return std::nullopt;
  return make_finding("c04", "bad", std::nullopt, std::to_string(ctx.crashes));
}

std::optional<Finding> check_data_dir_writable(const CheckContext& ctx) {
  if (!ctx.data_dir)
    return std::nullopt;
  const fs::path folder = platform::host_path(*ctx.data_dir);
  const fs::path test_file = folder / ".write-test";
  bool ok = bool(platform::create_folders(folder));
  if (ok)
    ok = bool(platform::write_whole_file(test_file, "1"));
  // Also after a failed write: a half-made file must not stay behind.
  (void)platform::delete_file(test_file);
  if (ok)
    return std::nullopt;
  return make_finding("c07", "bad", std::nullopt, std::nullopt);
}

std::optional<Finding> check_disk_space(const CheckContext&) {
  std::string drive = "C:";
  if (auto env = platform::env_var("SystemDrive"); env && platform::sanitize_utf8(*env) == *env)
    drive = *env;
  auto free_bytes = platform::free_disk_bytes(drive + "\\");
  if (!free_bytes || *free_bytes >= LOW_DISK_BYTES)
    return std::nullopt;
  return make_finding("c08", "warn", std::nullopt, std::to_string(*free_bytes / 1'048'576));
}

std::optional<Finding> check_engine_installer_file(const CheckContext& ctx) {
  if (!ctx.resource_dir)
    return std::nullopt;
  // Links are followed: a link to a missing installer is missing too.
  if (platform::target_kind(platform::host_path(*ctx.resource_dir) /
                            ENGINE_INSTALLER_RELATIVE_PATH) == platform::PathKind::File)
    return std::nullopt;
  return make_finding("c13", "warn", std::nullopt, std::nullopt);
}

std::optional<Finding> check_autostart_path(const CheckContext& ctx) {
  auto entry = read_hive_text(reg::Hive::CurrentUser, platform::shell::AUTOSTART_RUN_KEY,
                              platform::shell::AUTOSTART_VALUE_NAME);
  if (!entry || !ctx.exe_path)
    return std::nullopt;
  // The entry holds the quoted path and the launch argument, so the path must
  // stand in it somewhere; a copy of the program elsewhere does not count.
  const std::string exe = common::ascii_lower(platform::sanitize_utf8(*ctx.exe_path));
  if (common::ascii_lower(*entry).find(exe) != std::string::npos)
    return std::nullopt;
  return make_finding("c18", "warn", "autostart", std::nullopt);
}

std::optional<Finding> check_battery_saver(const CheckContext&) {
  auto power = platform::power_status();
  if (!power || !power->saver_on)
    return std::nullopt;
  return make_finding("c19", "info", std::nullopt, std::nullopt);
}

} // namespace aurvik
