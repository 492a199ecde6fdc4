#pragma once
// Named mutexes on the machine: one lock file per name under <machine>/mutex/.
// The kernel's file lock is the ownership; the file's text says who took it
// last ("held <pid>") or that it was released ("free"), so the next owner can
// tell an owner that ended without releasing it.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sim_machine.hpp" // describe_mutexes

namespace sim {

// The lock file of a mutex name: every byte other than letters, digits, "-",
// "_" and "." is written as %XX, so "Global\\X" and "Local\\X" stay apart and
// letter case counts, as in the system's namespace.
std::filesystem::path mutex_file(const std::string& name);
// The gate file beside it, which a process holds while it waits for the lock
// file (so that the lock goes to the waiting process in turn).
std::filesystem::path mutex_gate_file(const std::string& name);
std::string mutex_name_of_file(const std::string& file_name);

struct MutexRecord {
  bool held = false; // the last owner did not release it
  pid_t pid = 0;
};
MutexRecord read_mutex_record(int fd);
std::string held_record_text(pid_t pid);

} // namespace sim
