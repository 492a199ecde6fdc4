#pragma once
// Whether the equalizer engine is installed, where, which version, and the
// system facts the checks compare with it. Every call reads the registry afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace aurvik {

inline constexpr const char* ENGINE_KEY = "SOFTWARE\\EqualizerAPO";
inline constexpr const char* ENGINE_UNINSTALL_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EqualizerAPO";
inline constexpr const char* WINDOWS_VERSION_KEY =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// InstallPath reads as text (even empty) and the engine's DLL is there.
bool engine_installed();
// The InprocServer32 of the first class id names an existing file.
bool engine_dll_present();
// The uninstall entry's DisplayVersion.
std::optional<std::string> engine_version();
// CurrentBuildNumber as an unsigned 32-bit number.
std::optional<uint32_t> windows_build();
// (queried, current state) of a service; (false, 0) when it cannot be asked.
std::pair<bool, uint32_t> service_state(const std::string& service_name);
// The engine's install folder (a Windows text), only when it is an absolute
// path and its "config" folder exists.
std::optional<std::string> engine_install_dir();
// Parses an unsigned 32-bit decimal with at most one leading "+".
std::optional<uint32_t> parse_u32_decimal(std::string_view text);

} // namespace aurvik
