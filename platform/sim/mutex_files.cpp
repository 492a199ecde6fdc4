/*
 * Maps mutex names to lock and gate file paths, reads and words the ownership record kept in a
 * lock file, and lists the machine's mutexes. The gate path is derived from mutex_file, and
 * mutex_name_of_file undoes its escaping for the listing. In describe_mutexes the kernel lock
 * decides whether a mutex is owned, and the record supplies the pid.
 */
#include "mutex_files.hpp"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "machine.hpp"

namespace fs = std::filesystem;

namespace sim {
namespace {

bool plain_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace

fs::path mutex_file(const std::string& name) {
  std::string file;
  for (unsigned char c : name) {
    if (plain_char(c)) {
      file += char(c);
    } else {
      // Room for three characters and the terminating null: a backslash becomes %5C. The percent
      // sign is itself escaped, as %25, so decoding is unambiguous.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      file += buf;
    }
  }
  return machine_root() / "mutex" / (file + ".lock");
}

fs::path mutex_gate_file(const std::string& name) {
  return fs::path(mutex_file(name)).replace_extension(".gate");
}

std::string mutex_name_of_file(const std::string& file_name) {
  std::string stem = file_name;
  if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".lock") == 0)
    stem.resize(stem.size() - 5);
  std::string name;
  for (size_t i = 0; i < stem.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands.
    if (stem[i] == '%' && i + 2 < stem.size() && hex_value(stem[i + 1]) >= 0 &&
        hex_value(stem[i + 2]) >= 0) {
      name += char(hex_value(stem[i + 1]) * 16 + hex_value(stem[i + 2]));
      i += 2;
    } else {
      name += stem[i];
    }
  }
  return name;
}

MutexRecord read_mutex_record(int fd) {
  char buf[64] = {};
  // The last byte stays zero, so atol finds an end. An empty file, a failed read or a "free" text
  // gives a record that is not held.
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  MutexRecord r;
  if (n > 5 && std::string(buf, 5) == "held ") {
    r.held = true;
    r.pid = pid_t(std::atol(buf + 5));
  }
  return r;
}

std::string held_record_text(pid_t pid) { return "held " + std::to_string(pid) + "\n"; }

std::vector<std::pair<std::string, std::string>> describe_mutexes() {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(machine_root() / "mutex", ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".lock") != 0)
      continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    const MutexRecord record = read_mutex_record(fd);
    // A lock nobody holds any more, whatever the record says, is not owned.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    // The probe's own shared lock would keep LOCK_EX takers out, so it is dropped at once.
    if (!locked)
      ::flock(fd, LOCK_UN);
    ::close(fd);
    std::string state = "free";
    if (locked)
      state = "held by pid " + std::to_string(record.pid);
    else if (record.held)
      state = "abandoned by pid " + std::to_string(record.pid);
    out.emplace_back(mutex_name_of_file(file), state);
  }
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace sim
