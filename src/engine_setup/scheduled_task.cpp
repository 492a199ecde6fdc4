#include "engine_setup/scheduled_task.hpp"

#include "lib/system_paths.hpp"
#include "platform/process.hpp"

namespace aurvik {
namespace {

// schtasks.exe ends as soon as it has done what it was asked; a minute is
// far beyond that on any machine.
constexpr uint64_t SCHTASKS_WAIT_MS = 60000;
constexpr size_t SCHTASKS_OUTPUT_CAP = 64 * 1024;

} // namespace

std::optional<uint32_t> run_schtasks(const std::vector<std::string>& args) {
  platform::ProcessOptions o;
  o.program = system32_path("schtasks.exe");
  o.args = args;
  o.pipe_stdout = true;
  auto p = platform::start_process(o);
  if (!p)
    return std::nullopt;
  std::string out;
  (void)p->read_all(out, SCHTASKS_OUTPUT_CAP, SCHTASKS_WAIT_MS);
  auto code = p->wait(SCHTASKS_WAIT_MS);
  if (!code)
    p->terminate();
  return code;
}

} // namespace aurvik
