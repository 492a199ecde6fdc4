// Stand-ins for the checks until their implementations land: each reports
// no finding. Delete a function here when its real definition is added.
#include "diag/check_functions.hpp"

namespace aurvik {

std::optional<Finding> check_windows_build(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_webview_version(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_last_exit(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_crash_count(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_data_dir_writable(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_disk_space(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_engine_installer_file(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_autostart_path(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_battery_saver(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_engine_installed(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_devices_without_engine(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_bluetooth_headset(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_engine_dll_missing(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_half_attached(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_virtual_devices(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_blocked_devices(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_endpoint_builder_service(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_sample_rate(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_enhancements_disabled(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_audio_service(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_include_line(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_engine_version(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_engine_came_off(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_engine_updated(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_driver_effects(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_other_equalizers(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_game_output_device(const CheckContext&) { return std::nullopt; }
std::optional<Finding> check_unknown_effects(const CheckContext&) { return std::nullopt; }

} // namespace aurvik
