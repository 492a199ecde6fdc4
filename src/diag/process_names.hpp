#pragma once
// The executable names of the running processes, as the checks and the
// watcher compare them.
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.hpp"

namespace aurvik {

// The game's client, as a snapshot's names and the stored device choices give it.
inline constexpr std::string_view GAME_EXECUTABLE = "rustclient.exe";

// Lower-case (ASCII letters only) executable names in snapshot order,
// duplicates kept; empty when no snapshot can be taken.
std::vector<std::string> running_process_names();

// The name as a snapshot entry gives it, cut at its first NUL, with A to Z
// lower-cased and every other character left as it is.
inline std::string process_name_key(const std::string& name) {
  return common::ascii_lower(std::string_view(name).substr(0, name.find('\0')));
}

} // namespace aurvik
