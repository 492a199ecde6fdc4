#pragma once
// The fixed table of the checks, in run order, with how many runs in a row
// a finding must appear before it is reported. The codes are shared with the
// interface, diag.json, the report events and the remote flags document.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "diag/check_context.hpp"
#include "diag/check_functions.hpp"
#include "diag/finding.hpp"

namespace aurvik {

using CheckFn = std::optional<Finding> (*)(const CheckContext&);

struct CheckEntry {
  std::string_view code;
  CheckFn check;
  uint64_t confirmations;
};

inline constexpr auto CHECK_TABLE = std::to_array<CheckEntry>({
    {"c01", &check_windows_build, 1},
    {"c02", &check_webview_version, 1},
    {"c03", &check_last_exit, 1},
    {"c04", &check_crash_count, 1},
    {"c07", &check_data_dir_writable, 1},
    {"c08", &check_disk_space, 2},
    {"c13", &check_engine_installer_file, 1},
    {"c18", &check_autostart_path, 1},
    {"c19", &check_battery_saver, 2},
    {"s42", &check_engine_installed, 1},
    {"s43", &check_devices_without_engine, 1},
    {"s45", &check_bluetooth_headset, 1},
    {"s63", &check_engine_dll_missing, 1},
    {"s57", &check_half_attached, 2},
    {"s58", &check_virtual_devices, 1},
    {"s60", &check_blocked_devices, 1},
    {"s62", &check_endpoint_builder_service, 2},
    {"s59", &check_sample_rate, 1},
    {"s47", &check_enhancements_disabled, 1},
    {"s49", &check_driver_effects, 1},
    {"s50", &check_other_equalizers, 2},
    {"s51", &check_audio_service, 2},
    {"s55", &check_include_line, 2},
    {"s56", &check_engine_version, 1},
    {"s64", &check_game_output_device, 2},
    {"s65", &check_engine_came_off, 2},
    {"s66", &check_engine_updated, 1},
    {"s67", &check_unknown_effects, 1},
});

// Each code once: the interface, diag.json and the reports tell checks apart by it.
static_assert(
    [] {
      for (size_t i = 0; i < CHECK_TABLE.size(); ++i)
        for (size_t j = i + 1; j < CHECK_TABLE.size(); ++j)
          if (CHECK_TABLE[i].code == CHECK_TABLE[j].code)
            return false;
      return true;
    }(),
    "a check code appears twice in CHECK_TABLE");

// The table's row for a code, compared byte for byte ("C01" and "c1" are no codes).
const CheckEntry* find_check(std::string_view code);
inline bool is_check_code(std::string_view code) { return find_check(code) != nullptr; }

} // namespace aurvik
