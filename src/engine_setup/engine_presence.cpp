#include "engine_setup/engine_presence.hpp"

#include <filesystem>

#include "common/decimal.hpp"
#include "common/unicode_space.hpp"
#include "engine_setup/engine_files.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/service.hpp"

namespace fs = std::filesystem;

namespace aurvik {
namespace {

std::optional<std::string> hklm_text(const std::string& key_path, const std::string& name) {
  auto key = open_hklm_key(key_path, KEY_READ_64);
  if (!key)
    return std::nullopt;
  return read_text(*key, name);
}

} // namespace

std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  const auto value = common::parse_u64_decimal(text);
  if (!value || *value > UINT32_MAX)
    return std::nullopt;
  return uint32_t(*value);
}

bool engine_dll_present() {
  auto path = hklm_text(
      "SOFTWARE\\Classes\\CLSID\\" + std::string(ENGINE_CLSID_FIRST) + "\\InprocServer32", "");
  if (!path)
    return false;
  // Installers often write the path quoted; only the quotes are stripped.
  std::string_view p = *path;
  while (!p.empty() && p.front() == '"')
    p.remove_prefix(1);
  while (!p.empty() && p.back() == '"')
    p.remove_suffix(1);
  if (p.empty())
    return false;
  return platform::target_kind(platform::host_path(std::string(p))) == platform::PathKind::File;
}

bool engine_installed() {
  return hklm_text(ENGINE_KEY, "InstallPath").has_value() && engine_dll_present();
}

std::optional<std::string> engine_version() {
  return hklm_text(ENGINE_UNINSTALL_KEY, "DisplayVersion");
}

std::optional<uint32_t> windows_build() {
  auto text = hklm_text(WINDOWS_VERSION_KEY, "CurrentBuildNumber");
  if (!text)
    return std::nullopt;
  return parse_u32_decimal(common::trim_unicode_space(*text));
}

std::pair<bool, uint32_t> service_state(const std::string& service_name) {
  auto state = platform::service_state(service_name);
  if (!state)
    return {false, 0};
  return {true, *state};
}

std::optional<std::string> engine_install_dir() {
  auto install = hklm_text(ENGINE_KEY, "InstallPath");
  // An empty or relative value would name a folder below wherever the
  // process runs: it counts as none.
  if (!install || !is_absolute_windows_path(*install))
    return std::nullopt;
  if (platform::target_kind(platform::host_path(
          join_windows_path(*install, ENGINE_CONFIG_FOLDER))) != platform::PathKind::Folder)
    return std::nullopt;
  return *install;
}

} // namespace aurvik
