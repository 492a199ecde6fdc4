// The repair task runs as SYSTEM and reads repair.req, which the desktop user
// writes: any bytes give a restart or a detach of a bounded device text, and
// the requesting side's readers of repair.done and the .last files never crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine_setup/repair_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = aurvik::parse_repair_request(text);
  size_t chars = 0;
  for (unsigned char c : request.device)
    chars += (c & 0xC0) != 0x80;
  if (chars > aurvik::REPAIR_DEVICE_MAX_CHARS)
    std::abort();
  (void)aurvik::repair_answer(text, "restart", 1700000000);
  (void)aurvik::repair_answer(text, "detach", 0);
  (void)aurvik::parse_repair_last(text);
  return 0;
}
