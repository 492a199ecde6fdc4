#pragma once
// Small system queries: power, input idle time, key state, Windows build.
#include "platform/error.hpp"
#include <cstdint>
#include <optional>

namespace platform {

struct PowerStatus {
  bool on_battery = false;       // AC line status offline
  uint8_t battery_percent = 255; // 255: unknown
  bool saver_on = false;
};
// GetSystemPowerStatus.
OsResult<PowerStatus> power_status();

// GetLastInputInfo with GetTickCount: milliseconds since the last input.
OsResult<uint64_t> input_idle_ms();

// GetAsyncKeyState(vk) & 0x8000: the key is down now.
bool key_down(int virtual_key);

// The pause between two key_down polls of a loop that polls every `poll_ms`:
// on Windows simply Sleep(poll_ms). Where the key state arrives as events, the
// pause also lasts for as long as no key or button event has come since the
// previous pause ended, since every poll meanwhile would read the same state;
// it still ends within about a second.
void key_poll_pause(uint64_t poll_ms);

} // namespace platform
