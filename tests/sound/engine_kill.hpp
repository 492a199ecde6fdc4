#pragma once
// Writers of the engine files stopped by SIGKILL at random moments, as a
// crash or a power cut stops them: after every kill one more write runs to
// its end, and the user's own config.txt must then be whole in its one-time
// copy. Shared by the test and the benchmark that measures many more kills.
//
// Each round costs what the killed writer spent plus the checks; on a virtual
// machine every page a fresh process first touches is dear, so the write after
// the kill runs in this long-lived process (as the desktop program's own
// writes do) and the files are compared through one small buffer rather than
// read whole.
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "child_process.hpp"
#include "common/files.hpp"
#include "platform/file_io.hpp"
#include "sound/engine_config.hpp"

namespace testsound {

struct KillTally {
  int kills = 0;
  int lost = 0;             // the user's text was in neither file after the next write
  int failed_writes = 0;    // the write after a kill did not succeed
  int temporaries_left = 0; // temporaries still there after the next write
};

// A user's config.txt of about `size` bytes: distinct lines, so a part of it
// never equals the whole.
inline std::string user_config_text(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "# user's own line " + std::to_string(line) + " Filter: ON PK Fc 1000 Hz Gain 3 dB\n";
  text.resize(size);
  return text;
}

namespace detail {

// One writer in a child process; returns its pid.
inline pid_t start_writer() {
  return testsupport::start_child(
      [] { return aurvik::write_engine_config("Preamp: -1 dB\n") ? 0 : 1; });
}

// Whether the file holds exactly these bytes, read through one buffer.
inline bool holds(const std::filesystem::path& p, std::string_view bytes) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  static char buf[1 << 16];
  size_t at = 0;
  bool same = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      same = same && n == 0 && at == bytes.size();
      break;
    }
    if (at + size_t(n) > bytes.size() || std::memcmp(buf, bytes.data() + at, size_t(n)) != 0) {
      same = false;
      break;
    }
    at += size_t(n);
  }
  ::close(fd);
  return same;
}

} // namespace detail

// `kills` rounds in the engine's configuration folder `folder`: the user's
// text in config.txt and no copy yet, a first write killed after a random
// pause no longer than an unkilled first write takes, then a write that runs
// to its end. The machine is the one AURVIK_MACHINE names.
inline KillTally kill_first_writes(const std::filesystem::path& folder, size_t size, int kills,
                                   uint32_t seed) {
  namespace fs = std::filesystem;
  const fs::path main_file = folder / aurvik::ENGINE_MAIN_FILE;
  const fs::path copy = folder / aurvik::ENGINE_USER_BACKUP_FILE;
  const std::string user = user_config_text(size);
  auto reset = [&] {
    std::error_code ec;
    fs::remove(copy, ec);
    (void)platform::write_whole_file(main_file, user);
  };

  // What every writer reads first is parsed here once, so the children start
  // from it as a running program would.
  (void)aurvik::engine_config_dir();
  // How long a whole first write takes here, from the start of its process:
  // the kills fall anywhere in that span.
  reset();
  const auto start = std::chrono::steady_clock::now();
  testsupport::wait_child(detail::start_writer());
  const auto span_us = std::max<int64_t>(50, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());

  std::mt19937 rng(seed);
  std::uniform_int_distribution<int64_t> pause_us(0, span_us);
  KillTally tally;
  for (int round = 0; round < kills; ++round) {
    reset();
    testsupport::kill_child_after(detail::start_writer(), std::chrono::microseconds(pause_us(rng)));
    ++tally.kills;

    if (!aurvik::write_engine_config("Preamp: -1 dB\n"))
      ++tally.failed_writes;
    if (!detail::holds(copy, user) && !detail::holds(main_file, user))
      ++tally.lost;
    for (const auto& e : fs::directory_iterator(folder))
      if (common::is_whole_write_temporary(e.path()))
        ++tally.temporaries_left;
  }
  return tally;
}

} // namespace testsound
