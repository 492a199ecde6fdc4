#pragma once
// Conditions that tests and `aurvik-machine set` put a machine in, each a short
// phrase of words:
//   process running NAME | process stopped NAME
//   device <rule> ID           rule: plays, silent, silent-with-engine, busy, error,
//                              silent-until-restart
//   prompt accept | prompt refuse
//   installer <normal | fail | no-dll | installs-then-fails | hang | device-selector>
//                              how the shipped engine installer stand-in behaves
//   schtasks normal | schtasks hang
//                              hang: schtasks.exe never answers (ended from outside)
//   service NAME <running | stopped | normal | slow-start | wont-start | disabled |
//                 slow-stop | wont-stop | refuse-stop>
//   time-scale N
//   fault NAME CODE            (CODE 0 removes the fault)
//   idle MS | key VK down | key VK up
//   power ac | power battery | power saver-on | power saver-off
//   and those of what the self-checks read (machine_check_conditions.hpp)
#include <string>
#include <vector>

namespace sim {

struct ConditionResult {
  int code = 0;        // 0 done, 1 the machine has no such thing, 2 not a condition
  std::string message; // why not, for people
};

// Applies one condition to the current machine.
ConditionResult apply_condition(const std::vector<std::string>& words);

} // namespace sim
