#pragma once
// The scheduled task that runs the program as SYSTEM with "--repair-sound":
// its definition and its registration through schtasks.exe.
#include <optional>
#include <string>

namespace aurvik {

inline constexpr const char* REPAIR_TASK_NAME = "Aurvik Sound Repair";
inline constexpr const char* REPAIR_TASK_FILE = "repair-task.xml";

// "&" first, then "<", ">" and the double quote; nothing else.
std::string xml_escape_path(const std::string& path);
// The definition as text (line feeds, two blanks per level).
std::string repair_task_xml(const std::string& program_path);
// The definition as stored: the byte-order mark FF FE, then UTF-16LE.
std::string repair_task_file_bytes(const std::string& program_path);

// Writes repair-task.xml in the machine data folder as a new file (a file
// already there is removed first; a link there is refused), registers it
// with schtasks /Create /F and deletes it again. None when the file could not
// be written (schtasks is then not run); otherwise whether schtasks ran and
// exited 0.
std::optional<bool> register_repair_task(const std::string& program_path);

} // namespace aurvik
