#include "engine_setup/scheduled_task.hpp"

#include "common/program_run.hpp"
#include "common/system_paths.hpp"

namespace aurvik {
namespace {

// schtasks.exe ends as soon as it has done what it was asked; a minute is
// far beyond that on any machine.
constexpr uint64_t SCHTASKS_WAIT_MS = 60000;
constexpr size_t SCHTASKS_OUTPUT_CAP = 64 * 1024;

} // namespace

std::optional<uint32_t> run_schtasks(const std::vector<std::string>& args) {
  auto done = common::run_program({system32_path("schtasks.exe"), args, std::nullopt, true,
                                   SCHTASKS_OUTPUT_CAP, SCHTASKS_WAIT_MS});
  if (!done)
    return std::nullopt;
  return done->exit_code;
}

} // namespace aurvik
