// Interim, until the simulated registry joins this build: the start-with-
// system entry cannot be stored, and says so. Deleted when platform/sim's
// registry lands (its definitions are the strong ones).
#include "platform/registry.hpp"

namespace platform::reg {
__attribute__((weak)) OsResult<Key> open_key(Hive, const std::string&, uint32_t) {
  return os_fail(ERROR_FILE_NOT_FOUND);
}
__attribute__((weak)) OsResult<Key> create_key(Hive, const std::string&, uint32_t, bool*) {
  return os_fail(ERROR_ACCESS_DENIED);
}
__attribute__((weak)) OsResult<Value> query_value(const Key&, const std::string&) {
  return os_fail(ERROR_FILE_NOT_FOUND);
}
__attribute__((weak)) OsStatus set_text(const Key&, const std::string&, const std::string&) {
  return os_fail(ERROR_ACCESS_DENIED);
}
__attribute__((weak)) OsStatus delete_value(const Key&, const std::string&) {
  return os_fail(ERROR_FILE_NOT_FOUND);
}
} // namespace platform::reg
