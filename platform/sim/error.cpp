#include "platform/error.hpp"

#include <unordered_map>

namespace platform {

std::string OsError::text() const { return message + " (os error " + std::to_string(code) + ")"; }

std::string os_message(uint32_t code) {
  // Windows' English system messages for the codes the stand-ins produce.
  static const std::unordered_map<uint32_t, const char*> messages = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough memory resources are available to process this command."},
      {32, "The process cannot access the file because it is being used by another process."},
      {87, "The parameter is incorrect."},
      {109, "The pipe has been ended."},
      {112, "There is not enough space on the disk."},
      {122, "The data area passed to a system call is too small."},
      {183, "Cannot create a file when that file already exists."},
      {193, "%1 is not a valid Win32 application."},
      {232, "The pipe is being closed."},
      {234, "More data is available."},
      {258, "The wait operation timed out."},
      {259, "No more data is available."},
      {267, "The directory name is invalid."},
      {1016, "An I/O operation initiated by the registry failed unrecoverably. The registry "
             "could not read in, or write out, or flush, one of the files that contain the "
             "system's image of the registry."},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {1051, "A stop control has been sent to a service that other running services are "
             "dependent on."},
      {1053, "The service did not respond to the start or control request in a timely fashion."},
      {1056, "An instance of the service is already running."},
      {1058, "The service cannot be started, either because it is disabled or because it has no "
             "enabled devices associated with it."},
      {1060, "The specified service does not exist as an installed service."},
      {1061, "The service cannot accept control messages at this time."},
      {1062, "The service has not been started."},
      {1068, "The dependency service or group failed to start."},
      {1223, "The operation was canceled by the user."},
      {1300, "Not all privileges or groups referenced are assigned to the caller."},
      {1307, "This security ID may not be assigned as the owner of this object."},
      {1313, "A specified privilege does not exist."},
      {1314, "A required privilege is not held by the client."},
  };
  auto it = messages.find(code);
  if (it != messages.end())
    return it->second;
  return "Unknown error " + std::to_string(code) + ".";
}

OsError os_error(uint32_t code) { return OsError{code, os_message(code)}; }

} // namespace platform
