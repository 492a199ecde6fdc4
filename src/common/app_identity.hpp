#pragma once
// The program's identifier. It names the per-user data folder: the shell's
// (from the compiled-in context) and the one the modes without a shell find
// through %APPDATA% alone, so both must take it from here.
namespace common {

inline constexpr const char* APP_IDENTIFIER = "pro.pelloran.aurvik";

} // namespace common
