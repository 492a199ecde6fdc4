#pragma once
// The equalizer engine's configuration folder and files, and the rule every
// writer of them keeps: the desktop program's writer (sound_apply, --reapply)
// and the neutral run find the folder by one rule, write only while they hold
// the machine-wide mutex, and write each file whole.
#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/files.hpp"
#include "platform/result.hpp"

namespace aurvik {
namespace engine_files_detail {

template <class T> inline constexpr size_t text_chars = 0;
template <size_t N> inline constexpr size_t text_chars<char[N]> = N - 1;
template <size_t N> inline constexpr size_t text_chars<std::array<char, N>> = N - 1;

// The texts (literals, or texts made here) one after the other, as one
// zero-ended text made at compile time, so that each name below is spelled
// once and every text that holds it is built from it.
template <class... T> consteval auto join_texts(const T&... parts) {
  std::array<char, (text_chars<std::remove_cvref_t<T>> + ... + 0) + 1> out{};
  size_t at = 0;
  ((std::copy_n(std::data(parts), text_chars<std::remove_cvref_t<T>>, out.begin() + at),
    at += text_chars<std::remove_cvref_t<T>>),
   ...);
  return out;
}
template <size_t N> constexpr std::string_view view_of(const std::array<char, N>& text) {
  return {text.data(), N - 1};
}

} // namespace engine_files_detail

inline constexpr char ENGINE_INCLUDE_FILE[] = "aurvik.txt";
inline constexpr char ENGINE_MAIN_FILE[] = "config.txt";
inline constexpr char ENGINE_USER_BACKUP_FILE[] = "config.pelloran-backup.txt";
// The configuration folder inside the engine's install folder.
inline constexpr char ENGINE_CONFIG_FOLDER[] = "config";

inline constexpr auto ENGINE_INCLUDE_LINE_TEXT =
    engine_files_detail::join_texts("Include: ", ENGINE_INCLUDE_FILE);
// The line by which config.txt takes in aurvik.txt.
inline constexpr std::string_view ENGINE_INCLUDE_LINE =
    engine_files_detail::view_of(ENGINE_INCLUDE_LINE_TEXT);
inline constexpr auto MANAGED_CONFIG_HEADER_TEXT = engine_files_detail::join_texts(
    "# Aurvik: managed by the Aurvik app. The previous file is saved as ", ENGINE_USER_BACKUP_FILE,
    "\n", ENGINE_INCLUDE_LINE_TEXT, "\n");
// config.txt while the program manages it.
inline constexpr std::string_view MANAGED_CONFIG_HEADER =
    engine_files_detail::view_of(MANAGED_CONFIG_HEADER_TEXT);

// The desktop program, the re-apply mode and the elevated runs are separate
// processes; each writes the engine files only while it holds this mutex.
inline constexpr const char* ENGINE_FILES_MUTEX = "Global\\AurvikEngineFiles";

// The folders the engine's configuration can be in, as Windows texts, in the
// order of the rule: ConfigPath when it is an absolute path of an existing
// folder, then the install folder's "config" when that exists (one folder
// named once). An empty or relative value counts as none, so nothing ever
// works in the working folder of the process.
std::vector<std::string> engine_config_dirs();
// The engine's configuration folder by that rule, for every writer of it:
// the first of engine_config_dirs(); none when the engine is not installed.
std::optional<std::string> engine_config_dir();

// Writes the whole file through a temporary sibling of its own and a rename
// over the target (common::write_file_whole); a failure leaves no temporary.
platform::Status<std::string> write_file_replacing(const std::filesystem::path& target,
                                                   std::string_view bytes);

// Takes ENGINE_FILES_MUTEX for a writer of the engine files in `folders` (and
// clears the temporaries stopped writers left there); the error text when
// another process kept it too long. write_engine_config takes it itself; the
// owning thread may take it again.
platform::Result<common::MachineLock, std::string> hold_engine_files(
    const std::vector<std::filesystem::path>& folders);

} // namespace aurvik
