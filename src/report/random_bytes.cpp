#include "report/random_bytes.hpp"

#include "platform/random.hpp"

namespace aurvik {

bool random_bytes(uint8_t* out, size_t size) {
  return platform::os_random(out, size) || platform::os_random_fallback(out, size);
}

} // namespace aurvik
