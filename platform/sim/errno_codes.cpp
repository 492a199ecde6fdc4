#include "errno_codes.hpp"

#include <cerrno>

#include "platform/error.hpp"

namespace sim {

uint32_t windows_code_for_errno(int err) {
  switch (err) {
  case ENOENT:
    return platform::ERROR_FILE_NOT_FOUND_CODE;
  case ENOTDIR:
    return platform::ERROR_PATH_NOT_FOUND_CODE;
  case EACCES:
  case EPERM:
  case EISDIR:
    return platform::ERROR_ACCESS_DENIED_CODE;
  case EBADF:
    return platform::ERROR_INVALID_HANDLE_CODE;
  case ENOMEM:
    return platform::ERROR_NOT_ENOUGH_MEMORY_CODE;
  case EEXIST:
    return platform::ERROR_ALREADY_EXISTS_CODE;
  case EPIPE:
    return 232; // ERROR_NO_DATA: the pipe is being closed
  case ENOSPC:
    return 112; // ERROR_DISK_FULL
  case ENOEXEC:
    return 193; // ERROR_BAD_EXE_FORMAT
  default:
    return platform::ERROR_INVALID_PARAMETER_CODE;
  }
}

} // namespace sim
