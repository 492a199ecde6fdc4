#pragma once
// The installed package as the package tests find and remove it. They install
// into the Wine prefix's Program Files, so they run only in a prefix made for
// the run (scripts/test-windows.sh makes it and names the installer in
// AURVIK_TEST_INSTALLER).
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "wine.hpp"

namespace testwin {

inline std::string installer() { return platform::env_var("AURVIK_TEST_INSTALLER").value_or(""); }

inline std::string program_folder() {
  return platform::env_var("ProgramW6432").value_or("C:\\Program Files") + "\\Aurvik";
}
inline std::filesystem::path program_dir() { return platform::host_path(program_folder()); }

// The uninstaller, when a copy is there (it also ends a running program),
// and whatever it left.
inline void remove_package() {
  namespace fs = std::filesystem;
  if (fs::exists(program_dir() / "uninstall.exe")) {
    // It runs from a copy of itself and returns at once.
    if (auto p = platform::start_process({program_folder() + "\\uninstall.exe", {"/S"}}))
      (void)p->wait(120000);
    (void)wait_for([] { return !fs::exists(program_dir()); }, 60000);
  }
  std::error_code ec;
  fs::remove_all(program_dir(), ec);
  using namespace platform::reg;
  if (auto software = open_key(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                               KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*software, "Uninstall\\Aurvik");
}

} // namespace testwin
