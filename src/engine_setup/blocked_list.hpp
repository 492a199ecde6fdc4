#pragma once
// blocked.txt in the machine data folder: the devices the engine was taken
// off again because their sound stopped, so that no set-up puts it back. One
// rule for its writer (the elevated runs, device_backup.cpp) and its readers
// (the set-up's choice of devices, the blocked-device count).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aurvik {

inline constexpr const char* BLOCKED_FILE_NAME = "blocked.txt";
inline constexpr const char* BLOCKED_FILE_COMMENT =
    "# Aurvik: sound stopped after the module was added to these devices, so it was taken off "
    "again";
// A short list of ids; anything far larger is not ours.
inline constexpr size_t BLOCKED_FILE_MAX_BYTES = 16 * 1024 * 1024;

// The file as a Windows path.
std::string blocked_file_path();

// The entry lines of a blocked.txt text, as bytes: lines split at line feeds
// (a carriage return before one dropped), trimmed, empty lines and "#"
// comments skipped; file order, duplicates kept. A line that is not UTF-8 is
// kept too: the writer must not lose what it cannot read.
std::vector<std::string> parse_blocked_lines(std::string_view text);
// The file's whole text for these entries: the comment line, the entries
// joined with line feeds, and a final line feed.
std::string blocked_file_text(const std::vector<std::string>& entries);

struct BlockedFile {
  std::vector<std::string> lines; // parse_blocked_lines of the file; empty when missing
  // Why the file was not read, as a setup.log line ("blocked.txt refused:
  // ..."): a link, a second name, a folder or anything but a plain file
  // stands there, or it cannot be read. None when it was read or is missing.
  std::optional<std::string> refused;
};
// The machine's blocked.txt, read without following a link at its name.
BlockedFile read_blocked_file();

// The entries of the machine's blocked.txt that can name a device: those
// lines that are UTF-8 (device ids are). Empty when the file is missing or
// refused.
std::vector<std::string> read_blocked_list();
// For the elevated runs: writes the refusal line to setup.log when the file
// is refused; nothing otherwise.
void log_blocked_file_refusal();

} // namespace aurvik
