#pragma once
// The executable's entry: picks the process's mode from the command line
// before anything else is built.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag/diag_child.hpp"

namespace aurvik {

// The child's parameters after the "--diag-child" at flag_index; a missing or
// invalid one takes its default.
DiagChildParams parse_diag_child_params(const std::vector<std::string>& args, size_t flag_index);

// The modes this build has. A mode that is not there is treated as absent:
// its switch is not tested and the next test is tried.
struct Modes {
  std::function<void(const DiagChildParams&)> diag_child;
  std::function<int()> reapply;
  // (handled, exit code); reads the command line itself.
  std::function<std::pair<bool, int32_t>(const std::vector<std::string>&)> engine_setup;
  // Runs the desktop application; returns the event loop's exit code.
  std::function<int(const std::vector<std::string>&)> desktop;
};
Modes available_modes();

// The mode choice; returns the exit code of the mode that ran.
int run_mode(const std::vector<std::string>& args, const Modes& modes);

// Reads the command line, runs the chosen mode and ends the process.
[[noreturn]] void process_entry(int argc, char** argv);

} // namespace aurvik
