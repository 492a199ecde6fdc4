#include "engine_setup/engine_installer.hpp"

#include <algorithm>

#include "common/program_run.hpp"
#include "common/sha256.hpp"
#include "common/system_paths.hpp"
#include "engine_setup/engine_presence.hpp"
#include "installer_digest.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/time.hpp"

namespace aurvik {
namespace {

// taskkill ends at once; one that does not is given up after this long.
constexpr uint64_t TASKKILL_LIMIT_MS = 10000;
// An ended installer goes at once; this only bounds a system that is slow to.
constexpr uint64_t INSTALLER_END_WAIT_MS = 5000;

// Far above any real installer; the whole file is read for the digest.
constexpr size_t INSTALLER_MAX_BYTES = size_t(1) << 30;

// Ends the engine's device selection window, which its installer may open
// and wait on; its outcome does not matter, and none running is fine. A
// taskkill that hangs is ended in its turn, at the latest when the
// installer's own time is up, so the pass goes on.
void end_device_selector(uint64_t limit_ms) {
  (void)common::run_program({system32_path("taskkill.exe"),
                             {"/IM", "DeviceSelector.exe", "/F"},
                             std::nullopt,
                             false,
                             0,
                             std::min(limit_ms, TASKKILL_LIMIT_MS)});
}

} // namespace

std::string engine_installer_path(const std::string& program_folder) {
  std::string relative = ENGINE_INSTALLER_RELATIVE_PATH;
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return program_folder + "\\" + relative;
}

std::string expected_installer_digest() { return build_settings::ENGINE_INSTALLER_SHA256; }

platform::Result<platform::HeldFile, std::string> check_installer_hash(
    const std::string& path, const std::string& expected) {
  auto held = common::hold_checked_file(platform::host_path(path), expected, INSTALLER_MAX_BYTES);
  if (!held)
    return platform::fail(std::string(held.error() == common::HeldDigestFault::Mismatch
                                          ? "installer hash mismatch"
                                          : "engine installer missing"));
  return std::move(*held);
}

platform::Status<std::string> run_engine_installer(const std::string& path,
                                                   const platform::HeldFile& installer,
                                                   uint64_t limit_ms) {
  platform::ProcessOptions options;
  options.program = path;
  options.args = {"/S"};
  options.image = &installer;
  auto started = platform::start_process(options);
  if (!started)
    return platform::fail(started.error().text());
  const uint64_t start = platform::monotonic_ms();
  for (;;) {
    // The installer's exit code says nothing reliable: only what it left
    // behind counts.
    if (started->wait(0)) {
      if (engine_installed())
        return {};
      return platform::fail(std::string("engine was not installed"));
    }
    const uint64_t spent = platform::monotonic_ms() - start;
    if (spent > limit_ms) {
      // Gone before the set-up looks at what it left.
      started->terminate(1);
      (void)started->wait(INSTALLER_END_WAIT_MS);
      return platform::fail(std::string("engine installer did not finish"));
    }
    end_device_selector(limit_ms - spent);
    platform::sleep_ms(INSTALLER_PASS_PAUSE_MS);
  }
}

} // namespace aurvik
