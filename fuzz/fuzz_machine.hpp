#pragma once
// A simulated machine of its own for a fuzz target, made once per process in a
// temporary folder and removed at exit, so targets that read the program's or
// the machine's files can be handed those files' bytes.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine.hpp"
#include "sim_machine.hpp"

namespace fuzzmachine {

// The first call's scenario makes the machine; later calls get the same one.
inline const std::filesystem::path& root(const sim::Scenario& scenario = {}) {
  static const std::filesystem::path made = [&] {
    std::string pattern = (std::filesystem::temp_directory_path() / "aurvik-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      std::abort();
    const std::filesystem::path dir = pattern;
    ::setenv("AURVIK_MACHINE", dir.c_str(), 1);
    ::unsetenv("AURVIK_TOKEN");
    sim::reset_machine_cache();
    sim::create_machine(dir, scenario);
    sim::reset_machine_cache();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root(), ec);
    });
    return dir;
  }();
  return made;
}

// Puts the bytes in place as the file, replacing it whole as the program would.
inline void put(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (!sim::write_file_atomic(path, bytes))
    std::abort();
}

} // namespace fuzzmachine
