// Lines from the diagnostic child arrive as any bytes: split into lines as the
// runner splits them, each is taken or dropped, never a crash, and what is kept
// stays within the bounds the runner relies on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/child_lines.hpp"
#include "platform/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The runner hands over valid UTF-8 only.
  const std::string text =
      platform::sanitize_utf8(std::string(reinterpret_cast<const char*>(data), size));
  aurvik::ChildOutput out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string_view line(text.data() + start, end - start);
    aurvik::take_child_line(out, line);
    (void)aurvik::parse_child_finding(line);
    start = end + 1;
  }
  if (out.good &&
      (out.good->devices.size() > aurvik::GOOD_DEVICES_MAX ||
       (out.good->engine && out.good->engine->size() > 4 * aurvik::GOOD_ENGINE_MAX_CHARS)))
    std::abort();
  return 0;
}
