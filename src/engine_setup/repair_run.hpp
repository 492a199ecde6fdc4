#pragma once
// "--repair-sound": what the repair task, run as SYSTEM, does when the desktop
// program's watchdog asks for it. It reads and deletes repair.req, restarts
// the audio service or takes the engine off the named device (which then goes
// into blocked.txt), and answers in repair.done. Each action is refused for
// 30 s after its last run.
#include <cstdint>
#include <string>
#include <vector>

namespace aurvik {

// Ids of the devices carrying the engine whose display name or description
// equals the name, ASCII letter case aside, in enumeration order.
std::vector<std::string> devices_named(const std::string& name);

// 0 when the repair was done, 1 when it failed or was refused.
int32_t repair_run();

} // namespace aurvik
