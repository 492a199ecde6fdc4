// Any text the page may send as a hot key: parsed or refused, never a crash, and a
// code names at most one key plus the three modifiers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/hotkey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto code = aurvik::parse_hotkey(text);
  constexpr uint32_t known =
      0xffff | aurvik::HOTKEY_CTRL | aurvik::HOTKEY_ALT | aurvik::HOTKEY_SHIFT;
  if (code.ok() && (*code & ~known) != 0)
    std::abort();
  return 0;
}
