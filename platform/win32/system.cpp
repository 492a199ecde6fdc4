#include "platform/system.hpp"

#include <windows.h>

namespace platform {

OsResult<PowerStatus> power_status() {
  SYSTEM_POWER_STATUS s{};
  if (!::GetSystemPowerStatus(&s))
    return os_fail(uint32_t(::GetLastError()));
  PowerStatus out;
  out.on_battery = s.ACLineStatus == 0;
  out.battery_percent = s.BatteryLifePercent;
  // The byte after the battery percentage is the saver flag (1: on).
  out.saver_on = reinterpret_cast<const BYTE*>(&s.BatteryLifePercent)[1] == 1;
  return out;
}

OsResult<uint64_t> input_idle_ms() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  if (!::GetLastInputInfo(&info))
    return os_fail(uint32_t(::GetLastError()));
  return uint64_t(uint32_t(::GetTickCount() - info.dwTime));
}

bool key_down(int virtual_key) { return (::GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

// Windows gives no key events to wait on here: the loop's own pace.
void key_poll_pause(uint64_t poll_ms) { ::Sleep(DWORD(poll_ms)); }

} // namespace platform
