// The checks of the engine and of the playback devices it is attached to.
// Most are thin: one device or engine query turned into a finding.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ascii.hpp"
#include "common/unicode_space.hpp"
#include "diag/check_functions.hpp"
#include "engine_setup/engine_files.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/registry_values.hpp"
#include "engine_setup/render_devices.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/service.hpp"
#include "platform/text.hpp"

namespace aurvik {
namespace {

constexpr uint32_t MAX_PLAIN_SAMPLE_RATE = 96'000;
constexpr uint32_t MIN_VALID_SAMPLE_RATE = 8'000;
constexpr uint32_t MAX_VALID_SAMPLE_RATE = 768'000;
constexpr std::string_view ENGINE_VERSION_PREFIX = "1.4";
constexpr size_t VERSION_DETAIL_CHARS = 16;
// config.txt is a short text the engine reads; anything far larger is not one.
constexpr size_t CONFIG_TEXT_MAX_BYTES = 16 * 1024 * 1024;

std::optional<Finding> count_finding(const char* code, const char* level,
                                     std::optional<std::string> fix, uint64_t count) {
  if (count == 0)
    return std::nullopt;
  return make_finding(code, level, std::move(fix), std::to_string(count));
}

std::optional<Finding> service_finding(const char* code, const std::string& service) {
  auto [queried, state] = service_state(service);
  if (!queried || state == platform::SERVICE_RUNNING_STATE)
    return std::nullopt;
  return make_finding(code, "bad", "setup", std::nullopt);
}

// The first 16 characters (code points, not bytes) of a version text.
std::string version_detail(const std::string& version) {
  size_t i = 0;
  for (size_t chars = 0; i < version.size() && chars < VERSION_DETAIL_CHARS; ++chars) {
    char32_t c = 0;
    i += common::decode_utf8_at(version, i, c);
  }
  return version.substr(0, i);
}

bool holds_include_line(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    if (common::ascii_iequals(
            common::trim_unicode_space(std::string_view(text).substr(start, end - start)),
            ENGINE_INCLUDE_LINE))
      return true;
    start = end + 1;
  }
  return false;
}

} // namespace

std::optional<Finding> check_engine_installed(const CheckContext&) {
  if (engine_installed())
    return std::nullopt;
  return make_finding("s42", "bad", "setup", std::nullopt);
}

std::optional<Finding> check_devices_without_engine(const CheckContext&) {
  // Without the engine s42 speaks; every device would lack it.
  if (!engine_installed())
    return std::nullopt;
  return count_finding("s43", "warn", "setup", devices_missing_engine().size());
}

std::optional<Finding> check_bluetooth_headset(const CheckContext&) {
  return count_finding("s45", "bad", "setup", count_engine_device_kinds().bluetooth);
}

std::optional<Finding> check_engine_dll_missing(const CheckContext&) {
  if (engine_dll_present())
    return std::nullopt;
  return count_finding("s63", "bad", "remove", engine_attached_devices(false).size());
}

std::optional<Finding> check_half_attached(const CheckContext&) {
  return count_finding("s57", "bad", "setup", count_engine_device_kinds().half_attached);
}

std::optional<Finding> check_virtual_devices(const CheckContext&) {
  return count_finding("s58", "warn", "setup", count_engine_device_kinds().virtual_count);
}

std::optional<Finding> check_blocked_devices(const CheckContext&) {
  return count_finding("s60", "info", std::nullopt, count_blocked_without_engine());
}

std::optional<Finding> check_endpoint_builder_service(const CheckContext&) {
  return service_finding("s62", "AudioEndpointBuilder");
}

std::optional<Finding> check_sample_rate(const CheckContext&) {
  uint32_t highest = 0;
  for (const auto& device : devices_with_engine_fx()) {
    auto rate = device_sample_rate(device.key);
    // A rate outside what any device plays is a damaged format, not a fact.
    if (rate && *rate >= MIN_VALID_SAMPLE_RATE && *rate <= MAX_VALID_SAMPLE_RATE)
      highest = std::max(highest, *rate);
  }
  if (highest <= MAX_PLAIN_SAMPLE_RATE)
    return std::nullopt;
  return make_finding("s59", "info", std::nullopt, std::to_string(highest / 1000));
}

std::optional<Finding> check_enhancements_disabled(const CheckContext&) {
  uint64_t count = 0;
  for (const auto& device : devices_with_engine_fx()) {
    auto props = open_subkey(device.key, "Properties");
    if (!props)
      continue;
    auto off = read_number(*props, PROP_ENHANCEMENTS_OFF);
    if (off && *off == 1)
      ++count;
  }
  return count_finding("s47", "warn", std::nullopt, count);
}

std::optional<Finding> check_audio_service(const CheckContext&) {
  return service_finding("s51", "AudioSrv");
}

std::optional<Finding> check_include_line(const CheckContext&) {
  auto key = open_hklm_key(ENGINE_KEY, KEY_READ_64);
  if (!key)
    return std::nullopt;
  auto folder = read_text(*key, "ConfigPath");
  if (!folder)
    return std::nullopt;
  // Until the program has written its own file there is nothing to include.
  if (platform::target_kind(platform::host_path(join_windows_path(*folder, ENGINE_INCLUDE_FILE))) !=
      platform::PathKind::File)
    return std::nullopt;
  // Missing, unreadable or not UTF-8: no include line in it.
  std::string text;
  if (auto bytes = platform::read_whole_file(
          platform::host_path(join_windows_path(*folder, ENGINE_MAIN_FILE)), CONFIG_TEXT_MAX_BYTES);
      bytes && platform::sanitize_utf8(*bytes) == *bytes)
    text = std::move(*bytes);
  if (holds_include_line(text))
    return std::nullopt;
  return make_finding("s55", "warn", "reapply", std::nullopt);
}

std::optional<Finding> check_engine_version(const CheckContext&) {
  auto version = engine_version();
  if (!version || common::trim_unicode_space(*version).starts_with(ENGINE_VERSION_PREFIX))
    return std::nullopt;
  return make_finding("s56", "info", std::nullopt, version_detail(*version));
}

std::optional<Finding> check_engine_came_off(const CheckContext& ctx) {
  if (ctx.good.empty())
    return std::nullopt;
  const auto listed = list_render_devices();
  const auto& active = listed.first;
  const auto& with_engine = listed.second;
  const auto holds = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  const uint64_t count =
      uint64_t(std::count_if(ctx.good.begin(), ctx.good.end(), [&](const auto& id) {
        return holds(active, id) && !holds(with_engine, id);
      }));
  return count_finding("s65", "bad", "setup", count);
}

std::optional<Finding> check_engine_updated(const CheckContext& ctx) {
  if (!ctx.good_engine)
    return std::nullopt;
  auto version = engine_version();
  if (!version ||
      common::trim_unicode_space(*version) == common::trim_unicode_space(*ctx.good_engine))
    return std::nullopt;
  return make_finding("s66", "info", std::nullopt, version_detail(*version));
}

} // namespace aurvik
