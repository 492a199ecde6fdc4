#include "errno_codes.hpp"

#include <cerrno>

#include "platform/error.hpp"

namespace sim {

uint32_t windows_code_for_errno(int err) {
  switch (err) {
  case ENOENT:
    return platform::ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
    return platform::ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EISDIR:
    return platform::ERROR_ACCESS_DENIED;
  case EBADF:
    return platform::ERROR_INVALID_HANDLE;
  case ENOMEM:
    return platform::ERROR_NOT_ENOUGH_MEMORY;
  case EEXIST:
    return platform::ERROR_ALREADY_EXISTS;
  case EPIPE:
    return 232; // ERROR_NO_DATA: the pipe is being closed
  case ENOSPC:
    return 112; // ERROR_DISK_FULL
  case ENOEXEC:
    return 193; // ERROR_BAD_EXE_FORMAT
  default:
    return platform::ERROR_INVALID_PARAMETER;
  }
}

} // namespace sim
