#pragma once
// The elevated runs' one log, setup.log in the machine data folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/error.hpp"
#include "platform/file_io.hpp"

namespace aurvik {

inline constexpr const char* SETUP_LOG_NAME = "setup.log";
// A log past this size is started afresh before the next line.
inline constexpr uint64_t SETUP_LOG_MAX_BYTES = 131072;

// Appends "{unix seconds} {message}\n" to setup.log; never fails. The message
// goes in as escape_log_text gives it; nothing is written there when the
// machine data folder is refused or a link, a pipe or anything but a plain
// file stands at setup.log: standard error then gets why, and the line.
void setup_log(const std::string& message);
// The setup.log line for a file of the machine data folder that a run did
// not read or write (`failed`: "unreadable", "not written"): a name that the
// plain-file calls refused, since something else stands there, gives
// "{name} refused: {why}" ("it is a link", "it has a second name, or no
// access", "it is a folder", "it is not a plain file"); any other error
// gives "{name} {failed}: {error}".
std::string data_file_line(const std::string& name, const std::filesystem::path& path,
                           const platform::OsError& error, const char* failed);
// "{name} refused: {why}" for a name where `kind` stands rather than a plain
// file of ours, in the words above ("it has a second name, or no access" for
// a file the plain-file calls refused; "it is not a plain file" for anything
// but a link, a folder or a file).
std::string refused_file_line(const std::string& name, platform::PathKind kind);
// The text with its control characters escaped, so that it stays on one line:
// "\n", "\r", "\t", and "\xNN" for the others (C0, DEL and U+0080..U+009F).
std::string escape_log_text(const std::string& text);

} // namespace aurvik
