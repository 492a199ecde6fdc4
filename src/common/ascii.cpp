#include "common/ascii.hpp"

#include "platform/text.hpp"

namespace common {

std::string ascii_lower(std::string_view text) { return platform::ascii_lower(std::string(text)); }
std::string ascii_upper(std::string_view text) { return platform::ascii_upper(std::string(text)); }

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

} // namespace common
