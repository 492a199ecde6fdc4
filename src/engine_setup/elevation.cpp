#include "engine_setup/elevation.hpp"

#include "common/powershell_text.hpp"
#include "common/system_paths.hpp"
#include "engine_setup/engine_presence.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/setup_mode.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace aurvik {
namespace {

constexpr const char* CANCELLED_OR_FAILED = "cancelled or failed";

} // namespace

std::string elevation_script(const std::string& program, const std::string& arguments) {
  // Start-Process reports a refused prompt as an error and leaves $p empty;
  // "exit $p.ExitCode" would then exit 0. Stopping on the error and testing
  // $p makes every such case exit 1. An empty -ArgumentList is itself an
  // error in Windows PowerShell, so it is left out.
  std::string start = "$p = Start-Process -FilePath " + common::powershell_quoted(program);
  if (!arguments.empty())
    start += " -ArgumentList " + common::powershell_quoted(arguments);
  start += " -Verb RunAs -Wait -PassThru -ErrorAction Stop";
  return "try { " + start + " } catch { exit 1 }; if ($null -eq $p) { exit 1 }; exit $p.ExitCode";
}

platform::Result<uint32_t, std::string> run_powershell_script(const std::string& script) {
  // The wait lasts as long as the elevation prompt and the elevated program.
  auto done = common::run_program(powershell_call(script));
  if (!done && done.error().fault == common::ProgramFault::NotStarted)
    return platform::fail(done.error().text);
  return done ? done->exit_code : 1;
}

ElevatedStatus run_elevated(const std::string& program, const std::string& arguments) {
  auto code = run_powershell_script(elevation_script(program, arguments));
  if (!code)
    return platform::fail(code.error());
  if (*code != 0)
    return platform::fail(std::string(CANCELLED_OR_FAILED));
  return {};
}

ElevatedStatus setup_result_from_exit_code(uint32_t code) {
  switch (code) {
  case SETUP_EXIT_OK:
    return {};
  case SETUP_EXIT_NO_DEVICE:
    return platform::fail(std::string("no playback device"));
  case SETUP_EXIT_ROLLED_BACK:
    return platform::fail(std::string("rolled back"));
  case SETUP_EXIT_BLOCKED:
    return platform::fail(std::string("blocked device"));
  default:
    return platform::fail(std::string(CANCELLED_OR_FAILED));
  }
}

ElevatedStatus setup_engine_elevated() {
  auto self = own_executable_path();
  if (!self)
    return platform::fail(self.error());
  auto code = run_powershell_script(elevation_script(*self, "--setup-engine"));
  if (!code)
    return platform::fail(code.error());
  return setup_result_from_exit_code(*code);
}

ElevatedStatus remove_engine_elevated() {
  auto self = own_executable_path();
  if (!self)
    return platform::fail(self.error());
  return run_elevated(*self, "--remove-engine");
}

ElevatedStatus open_device_picker() {
  const auto folder = engine_install_dir();
  if (!folder)
    return platform::fail(std::string("engine not installed"));
  const std::string picker = join_windows_path(*folder, "Configurator.exe");
  if (platform::target_kind(platform::host_path(picker)) != platform::PathKind::File)
    return platform::fail(std::string("device picker not found"));
  return run_elevated(picker, "");
}

} // namespace aurvik
