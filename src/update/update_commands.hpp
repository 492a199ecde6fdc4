#pragma once
// update_check and update_install: whether a newer signed release exists, and
// downloading its installer, checking its digest against the manifest and
// starting it elevated before the program ends.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "update/manifest.hpp"

namespace aurvik {

inline constexpr uint64_t INSTALLER_MAX_BYTES = 120000000;

// The four words update_install rejects with.
inline constexpr const char* UPDATE_OFFLINE = "offline";
inline constexpr const char* UPDATE_CHECK = "check";
inline constexpr const char* UPDATE_FAILED = "failed";
inline constexpr const char* UPDATE_CANCELLED = "cancelled";

// The newer release named by a valid manifest; none for every failure.
std::optional<UpdateInfo> check_for_update(std::string_view running);

// The update folder ("Aurvik-update" in the temporary folder) and the
// installer's path in it, as Windows texts.
std::string update_folder();
std::string installer_path(const std::string& version);

// Text as the inside of a single-quoted PowerShell literal: every character
// PowerShell reads as a single quote (' and U+2018..U+201B) doubled.
std::string powershell_single_quoted(std::string_view text);
// The script that starts the installer elevated with /P /UPDATE /R without
// waiting for it: exit code 0 once it runs, 1 for a refused prompt or a failed start.
std::string installer_start_script(const std::string& installer);

// Fetch, verify, download, digest check and elevated start; none on success,
// else one of the four words.
std::optional<std::string> download_installer(std::string_view running);

// The commands' bodies.
nlohmann::ordered_json update_check(const platform::AppHandle& app);
platform::Result<nlohmann::ordered_json, std::string> update_install(
    const platform::AppHandle& app);

} // namespace aurvik
