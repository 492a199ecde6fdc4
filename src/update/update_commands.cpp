#include "update/update_commands.hpp"

#include "common/powershell_text.hpp"
#include "common/sha256.hpp"

#include <filesystem>

#include "common/curl_run.hpp"
#include "common/running_flag.hpp"
#include "common/system_paths.hpp"
#include "common/web_host.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"

namespace aurvik {
namespace {

// curl ends the download after 600 s; this bounds the wait on our side.
constexpr uint64_t DOWNLOAD_RUN_LIMIT_MS = 660000;

void delete_quietly(const std::string& windows_path) {
  (void)platform::delete_file(platform::host_path(windows_path));
}

} // namespace

std::optional<UpdateInfo> check_for_update(std::string_view running) {
  auto raw = fetch_manifest();
  if (!raw)
    return std::nullopt;
  auto outcome = verify_manifest(*raw, running);
  if (!outcome)
    return std::nullopt;
  return *outcome;
}

std::string update_folder() { return platform::temp_folder() + "Aurvik-update"; }

std::string installer_path(const std::string& version) {
  return update_folder() + "\\Aurvik_" + version + "_x64-setup.exe";
}

std::string powershell_single_quoted(std::string_view text) {
  const std::string quoted = common::powershell_quoted(text);
  return quoted.substr(1, quoted.size() - 2);
}

std::string installer_start_script(const std::string& installer) {
  // The guarded form of every elevated start: a refused prompt or a failed
  // start exits 1, never 0. Without -Wait the script ends once the installer
  // runs; its exit code is then not known and "exit $null" is exit 0.
  return "try { $p = Start-Process -FilePath '" + powershell_single_quoted(installer) +
         "' -ArgumentList '/P /UPDATE /R' -Verb RunAs -PassThru -ErrorAction Stop } catch { exit 1 "
         "}; if ($null -eq $p) { exit 1 }; exit $p.ExitCode";
}

std::optional<std::string> download_installer(std::string_view running) {
  auto raw = fetch_manifest();
  if (!raw)
    return raw.error().too_big ? UPDATE_CHECK : UPDATE_OFFLINE;
  auto outcome = verify_manifest(*raw, running);
  if (!outcome || !outcome->has_value())
    return UPDATE_CHECK;
  const UpdateInfo info = **outcome;
  if (info.sha256.size() != 64)
    return UPDATE_CHECK;

  const std::string folder = update_folder();
  (void)platform::remove_tree(platform::host_path(folder));
  if (!platform::create_folders(platform::host_path(folder)))
    return UPDATE_FAILED;
  const std::string installer = installer_path(info.version);

  CurlCall call;
  CurlRequest request;
  request.url = web_host().installer_url;
  request.max_secs = 600;
  request.fail_on_http_error = true;
  request.follow_https_redirects = true;
  request.max_filesize = INSTALLER_MAX_BYTES;
  request.output_file = installer;
  call.args = curl_args(request);
  call.read_output = false;
  call.limit_ms = DOWNLOAD_RUN_LIMIT_MS;
  auto done = run_curl(call);
  if (!done && done.error().fault == CurlFault::NotStarted)
    return UPDATE_OFFLINE;
  if (!done || done->exit_code != 0) {
    delete_quietly(installer);
    return UPDATE_OFFLINE;
  }

  // Held from the check until the elevated installer has started: it lies in
  // the user's own temporary folder and is started by its path, so any
  // program of the user could otherwise put another file there while the
  // elevation prompt is open. curl refuses a larger file; one that is larger
  // all the same (chunked, or changed on disk) is refused here rather than
  // hashed.
  auto checked =
      common::hold_checked_file(platform::host_path(installer), info.sha256, INSTALLER_MAX_BYTES);
  if (!checked && checked.error() == common::HeldDigestFault::Unreadable)
    return UPDATE_FAILED;
  if (!checked) {
    delete_quietly(installer);
    return UPDATE_CHECK;
  }

  // The wait lasts as long as the elevation prompt is open; Start-Process
  // returns once the installer runs, and only then is the file let go.
  auto ran = common::run_program(powershell_call(installer_start_script(installer)));
  if (!ran)
    return UPDATE_FAILED;
  if (ran->exit_code != 0)
    return UPDATE_CANCELLED;
  return std::nullopt;
}

nlohmann::ordered_json update_check(const platform::AppHandle& app) {
  auto info = check_for_update(app->version);
  return info ? update_info_json(*info) : nlohmann::ordered_json(nullptr);
}

platform::Result<nlohmann::ordered_json, std::string> update_install(
    const platform::AppHandle& app) {
  if (auto word = download_installer(app->version))
    return platform::fail(*word);
  clear_running_flag(app);
  request_app_exit(app, 0);
  return nlohmann::ordered_json(nullptr);
}

} // namespace aurvik
