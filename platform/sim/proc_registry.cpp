/*
 * Keeps one JSON record per process in the machine's procs directory and counts it as live only
 * while the pid's current start time equals the recorded one. register_process writes a record,
 * unregister_process deletes it by path, and registered_processes lists the live ones and clears
 * out stale ones. Both writing and listing rely on process_start_time, which reads /proc and gives
 * 0 for a process that has ended.
 */
#include "proc_registry.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "machine.hpp"

namespace fs = std::filesystem;

namespace sim {
namespace {

fs::path procs_dir() { return machine_root() / "procs"; }

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return s;
}

// /proc/<pid>/stat: "pid (comm) state ... starttime" — comm may hold spaces
// and parentheses, so fields are counted from the last ')'.
bool read_stat(pid_t pid, char& state, uint64_t& start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // In "7 (a) b) S 1" the last parenthesis is the one after b, so the state is read as S.
  const auto close = text.rfind(')');
  if (close == std::string::npos)
    return false;
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  // Field 3 is the state; field 22 the start time.
  for (int index = 3; rest >> field; ++index) {
    if (index == 3)
      state = field.empty() ? '?' : field[0];
    if (index == 22) {
      start = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

struct SelfRecord {
  std::mutex mutex;
  std::string root; // the machine this process registered itself in
};
SelfRecord& self_record() {
  static SelfRecord* record = new SelfRecord; // never destroyed: used until exit
  return *record;
}

} // namespace

std::string snapshot_exe_name(const std::string& program_path) {
  std::string name = program_path;
  const auto slash = name.find_last_of("\\/");
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  name = lower_ascii(name);
  // The suffix is checked after lower-casing, so "Run.EXE" gives "run.exe"; another extension
  // stays, and "tool.bin" gives "tool.bin.exe".
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0)
    name += ".exe";
  return name;
}

uint64_t process_start_time(pid_t pid) {
  if (pid <= 0)
    return 0;
  // Signal 0 only tests for existence; EPERM means the process exists but may not be signalled, so
  // it goes on to the stat check.
  if (::kill(pid, 0) != 0 && errno != EPERM)
    return 0;
  char state = '?';
  uint64_t start = 0;
  // A zombie keeps its /proc entry until it is reaped, but has already ended.
  if (!read_stat(pid, state, start) || state == 'Z' || state == 'X')
    return 0;
  return start;
}

fs::path register_process(pid_t pid, const std::string& exe_name) {
  const uint64_t start = process_start_time(pid);
  if (start == 0)
    return {}; // already gone: nothing to list
  std::error_code ec;
  const fs::path dir = procs_dir();
  fs::create_directories(dir, ec);
  json record = {{"name", exe_name}, {"start", start}};
  fs::path file = dir / std::to_string(pid);
  // The file name is the bare pid, because registered_processes passes over names that are not all
  // digits.
  write_file_atomic(file, record.dump());
  return file;
}

void unregister_process(const fs::path& record) {
  if (record.empty())
    return;
  std::error_code ec;
  fs::remove(record, ec);
}

void register_self_process() {
  auto& self = self_record();
  std::lock_guard lock(self.mutex);
  const std::string root = machine_root().string();
  // The root is remembered rather than a flag, so a process switched to another machine registers
  // there too.
  if (self.root == root)
    return;
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  const std::string exe = n > 0 ? std::string(buffer, size_t(n)) : std::string("aurvik");
  register_process(::getpid(), snapshot_exe_name(exe));
  self.root = root;
}

std::vector<std::pair<pid_t, std::string>> registered_processes() {
  std::vector<std::pair<pid_t, std::string>> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(procs_dir(), ec)) {
    const std::string file = entry.path().filename().string();
    if (file.empty() || !std::all_of(file.begin(), file.end(), ::isdigit))
      continue; // a temporary file of a record being written
    const pid_t pid = pid_t(std::strtol(file.c_str(), nullptr, 10));
    std::ifstream in(entry.path());
    // With exceptions off, malformed text parses to a discarded value, which fails the is_object
    // test.
    json record = json::parse(in, nullptr, false);
    const bool valid = record.is_object() && record.contains("name") &&
                       record["name"].is_string() && record.contains("start") &&
                       record["start"].is_number_unsigned();
    // An ended process has start time 0, which matches no record from register_process, since that
    // refuses to write a 0.
    if (!valid || process_start_time(pid) != record["start"].get<uint64_t>()) {
      fs::remove(entry.path(), ec); // ended, or its pid now belongs to another process
      continue;
    }
    out.emplace_back(pid, record["name"].get<std::string>());
  }
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace sim
