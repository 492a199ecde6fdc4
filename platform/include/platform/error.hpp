#pragma once
// An operating-system failure: Windows' error code and the system's message
// for it. Everything that reports such a failure renders it the same way.
#include "platform/result.hpp"
#include <cstdint>
#include <string>

namespace platform {

// Windows error codes the stand-ins produce for the same failures.
enum : uint32_t {
  ERROR_SUCCESS_CODE = 0,
  ERROR_FILE_NOT_FOUND_CODE = 2,
  ERROR_PATH_NOT_FOUND_CODE = 3,
  ERROR_ACCESS_DENIED_CODE = 5,
  ERROR_INVALID_HANDLE_CODE = 6,
  ERROR_NOT_ENOUGH_MEMORY_CODE = 8,
  ERROR_SHARING_VIOLATION_CODE = 32,
  ERROR_INVALID_PARAMETER_CODE = 87,
  ERROR_INSUFFICIENT_BUFFER_CODE = 122,
  ERROR_ALREADY_EXISTS_CODE = 183,
  ERROR_MORE_DATA_CODE = 234,
  WAIT_TIMEOUT_CODE = 258,
  ERROR_NO_MORE_ITEMS_CODE = 259,
  ERROR_REGISTRY_IO_FAILED_CODE = 1016,
  ERROR_KEY_DELETED_CODE = 1018,
  ERROR_SERVICE_REQUEST_TIMEOUT_CODE = 1053,
  ERROR_SERVICE_ALREADY_RUNNING_CODE = 1056,
  ERROR_SERVICE_DISABLED_CODE = 1058,
  ERROR_SERVICE_DOES_NOT_EXIST_CODE = 1060,
  ERROR_SERVICE_CANNOT_ACCEPT_CTRL_CODE = 1061,
  ERROR_SERVICE_NOT_ACTIVE_CODE = 1062,
  ERROR_CANCELLED_CODE = 1223,
  ERROR_NOT_ALL_ASSIGNED_CODE = 1300,
  ERROR_INVALID_OWNER_CODE = 1307,
  ERROR_NO_SUCH_PRIVILEGE_CODE = 1313,
  ERROR_PRIVILEGE_NOT_HELD_CODE = 1314,
};

struct OsError {
  uint32_t code = 0;
  std::string message; // the system's text for the code, without a trailing period trimmed

  // "{message} (os error {code})"
  std::string text() const;
};

// The system's message for a code ("Access is denied." for 5).
std::string os_message(uint32_t code);
OsError os_error(uint32_t code);

template <class T> using OsResult = Result<T, OsError>;
using OsStatus = Status<OsError>;

// Short form for returning a failure from a function that returns OsResult/OsStatus.
inline Unexpected<OsError> os_fail(uint32_t code) { return {os_error(code)}; }

} // namespace platform
