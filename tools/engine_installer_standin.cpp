// The equalizer engine's installer as this build ships it (a stand-in: the
// real installer is not shipped). Run with /S by an administrator it installs
// the engine the way the program expects to find it: the engine's registry
// keys, its folder with the effect library, config\config.txt and the device
// picker Configurator.exe. settings.json "installer" picks how it behaves:
//   normal             installs and exits 0
//   fail               exits 2 and installs nothing
//   no-dll             exits 0 but leaves the effect library out
//   installs-then-fails installs and exits 1
//   hang               never ends
//   device-selector    installs, then opens DeviceSelector.exe and waits for
//                      it to close before it ends (as the real one can)
// Started under the name DeviceSelector.exe it is that window: it waits
// until it is ended.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/security.hpp"
#include "platform/time.hpp"
#include "proc_registry.hpp"
#include "tool_log.hpp"

namespace fs = std::filesystem;
using namespace platform::reg;

namespace {

constexpr const char* ENGINE_FOLDER = "C:\\Program Files\\EqualizerAPO";
constexpr const char* CLSIDS[] = {"{EACD2258-FCAC-4FF4-B36D-419E924A6D79}",
                                  "{EC1CC9CE-FAED-4822-828A-82A81A6F018F}"};
constexpr uint32_t ACCESS = KEY_ALL_ACCESS_ACCESS | KEY_WOW64_64KEY_ACCESS;
constexpr int INSTALL_FAILED = 2;
constexpr uint64_t POLL_MS = 200;

std::string mode() {
  auto doc = sim::read_doc("settings.json");
  if (doc && doc->is_object() && doc->contains("installer") && (*doc)["installer"].is_string())
    return (*doc)["installer"].get<std::string>();
  return "normal";
}

fs::path self_path() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

// Configurator.exe is built beside the program, one folder above this one.
fs::path configurator_build() {
  if (const char* env = std::getenv("AURVIK_BIN_DIR"); env && *env)
    return fs::path(env) / "Configurator.exe";
  return self_path().parent_path().parent_path() / "Configurator.exe";
}

bool write_keys() {
  const std::string folder = ENGINE_FOLDER;
  auto apo = create_key(Hive::LocalMachine, "SOFTWARE\\EqualizerAPO", ACCESS);
  if (!apo || !set_text(*apo, "InstallPath", folder) ||
      !set_text(*apo, "ConfigPath", folder + "\\config") ||
      !set_text(*apo, "EnableTrace", "false") ||
      !create_key(Hive::LocalMachine, "SOFTWARE\\EqualizerAPO\\Child APOs", ACCESS))
    return false;
  auto un =
      create_key(Hive::LocalMachine,
                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EqualizerAPO", ACCESS);
  if (!un || !set_text(*un, "DisplayName", "Equalizer APO") ||
      !set_text(*un, "DisplayVersion", "1.4.2") || !set_text(*un, "InstallLocation", folder) ||
      !set_text(*un, "UninstallString", "\"" + folder + "\\Uninstall.exe\""))
    return false;
  for (const char* clsid : CLSIDS) {
    const std::string base = std::string("SOFTWARE\\Classes\\CLSID\\") + clsid;
    auto cls = create_key(Hive::LocalMachine, base, ACCESS);
    auto server = create_key(Hive::LocalMachine, base + "\\InprocServer32", ACCESS);
    if (!cls || !server || !set_text(*cls, "", "EqualizerAPO") ||
        !set_text(*server, "", folder + "\\EqualizerAPO.dll") ||
        !set_text(*server, "ThreadingModel", "Both"))
      return false;
  }
  return true;
}

bool write_files(bool with_dll) {
  const fs::path folder = platform::host_path(ENGINE_FOLDER);
  std::error_code ec;
  fs::create_directories(folder / "config", ec);
  if (ec)
    return false;
  if (with_dll)
    std::ofstream(folder / "EqualizerAPO.dll", std::ios::binary) << "engine effect stand-in\n";
  if (!fs::exists(folder / "config" / "config.txt", ec))
    std::ofstream(folder / "config" / "config.txt", std::ios::binary) << "";
  for (const auto& [link, target] : {std::pair{folder / "Configurator.exe", configurator_build()},
                                     std::pair{folder / "DeviceSelector.exe", self_path()}}) {
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
  }
  return true;
}

[[noreturn]] void wait_until_ended() {
  for (;;)
    platform::sleep_ms(60000);
}

bool selector_open() {
  for (const auto& [pid, name] : sim::registered_processes())
    if (name == "deviceselector.exe")
      return true;
  return false;
}

int install(const std::string& how) {
  if (how == "fail")
    return INSTALL_FAILED;
  if (how == "hang")
    wait_until_ended();
  if (!write_keys() || !write_files(how != "no-dll"))
    return INSTALL_FAILED;
  if (how == "device-selector") {
    platform::ProcessOptions selector;
    selector.program = std::string(ENGINE_FOLDER) + "\\DeviceSelector.exe";
    auto started = platform::start_process(selector);
    if (started)
      while (selector_open())
        platform::sleep_ms(POLL_MS);
  }
  return how == "installs-then-fails" ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (fs::path(argv[0]).filename() == "DeviceSelector.exe") {
    sim::log_tool_call("DeviceSelector.exe", args);
    wait_until_ended();
  }
  sim::log_tool_call(ENGINE_INSTALLER_NAME, args);
  // Only the silent form is supported: anything else would open a window.
  if (args != std::vector<std::string>{"/S"}) {
    std::fprintf(stderr, "installer stand-in: only /S is supported\n");
    return 1;
  }
  if (platform::current_token() == platform::TokenKind::User)
    return INSTALL_FAILED; // a silent install without elevation cannot write anything
  return install(mode());
}
