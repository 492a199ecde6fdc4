#include "common/powershell_text.hpp"

#include "platform/text.hpp"

namespace common {

std::string powershell_quoted(std::string_view raw) {
  const std::string text = platform::sanitize_utf8(std::string(raw));
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = [&](size_t k) { return uint8_t(text[k]); };
    if (text[i] == '\'') {
      out += "''";
    } else if (i + 2 < text.size() && b(i) == 0xE2 && b(i + 1) == 0x80 && b(i + 2) >= 0x98 &&
               b(i + 2) <= 0x9B) {
      out += text.substr(i, 3);
      out += text.substr(i, 3);
      i += 2;
    } else {
      out += text[i];
    }
  }
  out += "'";
  return out;
}

} // namespace common
