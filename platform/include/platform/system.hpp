#pragma once
// Small system queries: power, input idle time, key state, Windows build.
#include "platform/error.hpp"
#include <cstdint>
#include <optional>

namespace platform {

struct PowerStatus {
  bool on_battery = false;     // AC line status offline
  uint8_t battery_percent = 255; // 255: unknown
  bool saver_on = false;
};
// GetSystemPowerStatus.
OsResult<PowerStatus> power_status();

// GetLastInputInfo with GetTickCount: milliseconds since the last input.
OsResult<uint64_t> input_idle_ms();

// GetAsyncKeyState(vk) & 0x8000: the key is down now.
bool key_down(int virtual_key);

} // namespace platform
