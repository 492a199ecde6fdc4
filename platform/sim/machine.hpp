#pragma once
// The simulated machine's folder and its shared state files. Every process of
// the program and every stand-in tool sees the same machine: the folder named
// by AURVIK_MACHINE, or a default machine in the user's data folder.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

// The folder, the state files and the conditions tests reach are declared
// with the tests' view of the machine.
#include "sim_machine.hpp"

namespace sim {

// settings.json's "power" of a machine made without one: on mains power, no
// battery (255), the battery saver off.
nlohmann::json default_power();

// A corrupt state file is moved aside (named with ".corrupt") and reported once on
// standard error; the caller then sees it as missing and recreates it.
void report_corrupt(const std::string& name, const std::string& why);

// Runs `fn` holding the machine-wide lock called `name` (a file lock shared with
// every other process and thread).
void with_lock(const std::string& name, const std::function<void()>& fn);

// Waits (boundedly) until every playing output stream of this process has
// dealt with the periods due by now: after a sleep ends, and after a test moved
// its manual clock on. A no-op on a stream's own thread.
void settle_output_streams();
// Appends one line to a log file under log/ (tools.log, sounds.log, ...).
void append_log(const std::string& file, const std::string& line);

// Forced faults: settings.json "faults": {"name": code}. Zero when not set.
uint32_t forced_fault(const std::string& name);
// The faults forced on single indexes of an enumeration: "<call>:<index>"
// (decimal) names the code the entry at that index fails with, on any key.
std::map<uint32_t, uint32_t> forced_index_faults(const std::string& call);

// Clears the temporaries that killed writers of the state file left (once per
// file and machine in a process); call holding the file's lock.
void sweep_stale_temporaries(const std::string& name);

} // namespace sim
