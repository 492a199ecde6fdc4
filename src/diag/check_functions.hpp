#pragma once
// The checks, grouped by the file that holds them (system_checks.cpp,
// engine_checks.cpp, effect_checks.cpp); the order they run in is
// CHECK_TABLE's. Each looks at the system and the run's context, never fails
// and never throws, and gives at most one finding.
#include <optional>

#include "diag/check_context.hpp"
#include "diag/finding.hpp"

namespace aurvik {

// Application and system checks.
std::optional<Finding> check_windows_build(const CheckContext& ctx);
std::optional<Finding> check_webview_version(const CheckContext& ctx);
std::optional<Finding> check_last_exit(const CheckContext& ctx);
std::optional<Finding> check_crash_count(const CheckContext& ctx);
std::optional<Finding> check_data_dir_writable(const CheckContext& ctx);
std::optional<Finding> check_disk_space(const CheckContext& ctx);
std::optional<Finding> check_engine_installer_file(const CheckContext& ctx);
std::optional<Finding> check_autostart_path(const CheckContext& ctx);
std::optional<Finding> check_battery_saver(const CheckContext& ctx);
// Engine and device checks.
std::optional<Finding> check_engine_installed(const CheckContext& ctx);
std::optional<Finding> check_devices_without_engine(const CheckContext& ctx);
std::optional<Finding> check_bluetooth_headset(const CheckContext& ctx);
std::optional<Finding> check_engine_dll_missing(const CheckContext& ctx);
std::optional<Finding> check_half_attached(const CheckContext& ctx);
std::optional<Finding> check_virtual_devices(const CheckContext& ctx);
std::optional<Finding> check_blocked_devices(const CheckContext& ctx);
std::optional<Finding> check_endpoint_builder_service(const CheckContext& ctx);
std::optional<Finding> check_sample_rate(const CheckContext& ctx);
std::optional<Finding> check_enhancements_disabled(const CheckContext& ctx);
std::optional<Finding> check_audio_service(const CheckContext& ctx);
std::optional<Finding> check_include_line(const CheckContext& ctx);
std::optional<Finding> check_engine_version(const CheckContext& ctx);
std::optional<Finding> check_engine_came_off(const CheckContext& ctx);
std::optional<Finding> check_engine_updated(const CheckContext& ctx);
// Effect and program checks.
std::optional<Finding> check_driver_effects(const CheckContext& ctx);
std::optional<Finding> check_other_equalizers(const CheckContext& ctx);
std::optional<Finding> check_game_output_device(const CheckContext& ctx);
std::optional<Finding> check_unknown_effects(const CheckContext& ctx);

} // namespace aurvik
