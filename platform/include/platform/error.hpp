#pragma once
// An operating-system failure: Windows' error code and the system's message
// for it. Everything that reports such a failure renders it the same way.
#include "platform/result.hpp"
#include <cstdint>
#include <string>

namespace platform {

// Windows error codes the stand-ins produce for the same failures.
enum : uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_MORE_DATA = 234,
  WAIT_TIMEOUT_CODE = 258,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_REGISTRY_IO_FAILED = 1016,
  ERROR_KEY_DELETED = 1018,
  ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
  ERROR_SERVICE_ALREADY_RUNNING = 1056,
  ERROR_SERVICE_DISABLED = 1058,
  ERROR_SERVICE_DOES_NOT_EXIST = 1060,
  ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061,
  ERROR_SERVICE_NOT_ACTIVE = 1062,
  ERROR_CANCELLED = 1223,
  ERROR_NOT_ALL_ASSIGNED = 1300,
  ERROR_INVALID_OWNER = 1307,
  ERROR_NO_SUCH_PRIVILEGE = 1313,
  ERROR_PRIVILEGE_NOT_HELD = 1314,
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
