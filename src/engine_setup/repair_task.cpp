#include "engine_setup/repair_task.hpp"

#include "common/system_paths.hpp"
#include "engine_setup/machine_data.hpp"
#include "engine_setup/scheduled_task.hpp"
#include "engine_setup/setup_log.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace aurvik {
namespace {

// Replace a stale definition, but never through a link: someone who can
// plant one in the data folder could point the write at another file. What
// is refused is said in setup.log, since the task then stays unregistered.
bool make_room(const std::filesystem::path& file) {
  const platform::PathKind kind = platform::path_kind(file);
  if (kind == platform::PathKind::Missing)
    return true;
  if (kind == platform::PathKind::File) {
    if (auto deleted = platform::delete_file(file); !deleted) {
      setup_log(std::string(REPAIR_TASK_FILE) + " not deleted: " + deleted.error().text());
      return false;
    }
    return true;
  }
  setup_log(refused_file_line(REPAIR_TASK_FILE, kind));
  return false;
}

} // namespace

std::string xml_escape_path(const std::string& path) {
  std::string out;
  for (char c : path) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string repair_task_xml(const std::string& program_path) {
  const std::string command = "\"" + xml_escape_path(platform::sanitize_utf8(program_path)) + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n"
         "    <Description>Aurvik: brings the sound back if it drops (restarts Windows audio, or "
         "takes the Aurvik module off a device that keeps failing). Started by the Aurvik app "
         "only when needed.</Description>\n"
         "    <SecurityDescriptor>D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;GRGX;;;AU)</SecurityDescriptor>\n"
         "  </RegistrationInfo>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable"
         "</RunLevel></Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <AllowHardTerminate>true</AllowHardTerminate>\n"
         "    <StartWhenAvailable>false</StartWhenAvailable>\n"
         "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
         "    <Enabled>true</Enabled>\n"
         "    <Hidden>true</Hidden>\n"
         "    <ExecutionTimeLimit>PT3M</ExecutionTimeLimit>\n"
         "    <Priority>4</Priority>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec><Command>" +
         command +
         "</Command><Arguments>--repair-sound</Arguments></Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

std::string repair_task_file_bytes(const std::string& program_path) {
  const std::u16string units = platform::utf8_to_utf16(repair_task_xml(program_path));
  std::string bytes = "\xFF\xFE";
  for (char16_t u : units) {
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  return bytes;
}

std::optional<bool> register_repair_task(const std::string& program_path) {
  const std::string folder = machine_data_dir();
  const std::string file_text = join_windows_path(folder, REPAIR_TASK_FILE);
  const std::filesystem::path file = platform::host_path(file_text);
  if (refuse_machine_folder(true) || !make_room(file))
    return std::nullopt;
  if (auto written = platform::write_new_file(file, repair_task_file_bytes(program_path));
      !written) {
    const platform::PathKind kind = platform::path_kind(file);
    if (written.error().code == platform::ERROR_FILE_EXISTS_CODE ||
        (kind != platform::PathKind::File && kind != platform::PathKind::Missing)) {
      // Something was put there since it was made room for; it stays as it is.
      setup_log(data_file_line(REPAIR_TASK_FILE, file, written.error(), "not written"));
    } else if (kind == platform::PathKind::File) {
      // Our own new file, whose write failed (a full disk fails the write,
      // not the create): it goes, and the step ends without a word.
      (void)platform::delete_file(file);
    }
    return std::nullopt;
  }
  bool registered = false;
  {
    // Held open while schtasks reads it, so it cannot be changed under us.
    auto held = platform::hold_file(file);
    if (held)
      registered =
          run_schtasks({"/Create", "/F", "/TN", REPAIR_TASK_NAME, "/XML", file_text}) == 0u;
  }
  (void)platform::delete_file(file);
  return registered;
}

} // namespace aurvik
