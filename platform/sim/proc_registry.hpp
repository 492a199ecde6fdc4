#pragma once
// The program's own processes as the machine's process list sees them: each
// one has a small record under <machine>/procs/, named by its pid, holding its
// executable name and its start time (so a reused pid is not taken for it).
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "sim_machine.hpp" // process_start_time

namespace sim {

// The executable name a process list shows for a program path (Windows text or
// host path): the last path element, lower-cased, with ".exe" added when it has
// none ("/work/build/bin/aurvik" -> "aurvik.exe").
std::string snapshot_exe_name(const std::string& program_path);

// Records a process of the program that this process started; gives the
// record's file (empty when the process is already gone).
std::filesystem::path register_process(pid_t pid, const std::string& exe_name);
// Drops the record of a process that has ended (after it was reaped). Takes the
// file that register_process gave, so a background thread never needs to ask
// which machine is current.
void unregister_process(const std::filesystem::path& record);
// Records this process itself under its own executable's name, once per
// process and machine. Called at first use of the process, service and mutex
// stand-ins; cheap afterwards.
void register_self_process();

// The live registered processes (pid, executable name), by pid. Records of
// processes that ended are removed on the way.
std::vector<std::pair<pid_t, std::string>> registered_processes();

} // namespace sim
