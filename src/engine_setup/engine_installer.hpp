#pragma once
// The engine's own installer, shipped in the program's "engine" subfolder:
// checked against the digest the build expects, then run silently. The file
// is held open from the check to the end of the run, so the bytes that were
// checked are the bytes that run.
#include <cstdint>
#include <string>

#include "build_settings.hpp"
#include "platform/file_io.hpp"
#include "platform/result.hpp"

namespace aurvik {

inline constexpr const char* ENGINE_INSTALLER_RELATIVE_PATH =
    build_settings::ENGINE_INSTALLER_RELATIVE_PATH;
// The installer gets this long (platform clock) before it is ended.
inline constexpr uint64_t INSTALLER_LIMIT_MS = 300000;
inline constexpr uint64_t INSTALLER_PASS_PAUSE_MS = 400;

// The program's folder (a Windows text) joined with the installer's relative path.
std::string engine_installer_path(const std::string& program_folder);

// The digest this build expects of the installer (64 hexadecimal digits).
std::string expected_installer_digest();

// Reads the installer through a held handle and compares its SHA-256 with
// `expected` (letters in any case): the held file, or "engine installer
// missing" / "installer hash mismatch".
platform::Result<platform::HeldFile, std::string> check_installer_hash(
    const std::string& path, const std::string& expected = expected_installer_digest());

// Runs the checked installer with "/S" from its held handle, ending every
// DeviceSelector.exe on each pass; ok only when the engine counts as
// installed once it has ended. Errors: the launch error's text, "engine was
// not installed", "engine installer did not finish".
platform::Status<std::string> run_engine_installer(const std::string& path,
                                                   const platform::HeldFile& installer,
                                                   uint64_t limit_ms = INSTALLER_LIMIT_MS);

} // namespace aurvik
