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

namespace sim {

using nlohmann::json;

// The machine's root folder; a default machine is created on first use.
const std::filesystem::path& machine_root();
// Forget the cached root (tests that switch AURVIK_MACHINE within one process).
void reset_machine_cache();

// A state file of the machine ("registry.json", "services.json", ...).
// Reads never see half a write: writers replace the file by a rename.
// The returned document is shared and never changes; a later write makes a new one.
std::shared_ptr<const json> read_doc(const std::string& name);
// A locked read-modify-write: `change` gets the current document (null when the
// file is missing) and edits it in place; it is then written through a
// temporary file and a rename. Two processes updating at once lose nothing.
// Returning false from `change` leaves the file untouched.
bool update_doc(const std::string& name, const std::function<bool(json&)>& change);

// A corrupt state file is moved aside (named with ".corrupt") and reported once on
// standard error; the caller then sees it as missing and recreates it.
void report_corrupt(const std::string& name, const std::string& why);

// Runs `fn` holding the machine-wide lock called `name` (a file lock shared with
// every other process and thread).
void with_lock(const std::string& name, const std::function<void()>& fn);

// settings.json members.
double time_scale();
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

// Writes a file through a temporary sibling and a rename.
bool write_file_atomic(const std::filesystem::path& path, const std::string& bytes);

} // namespace sim
