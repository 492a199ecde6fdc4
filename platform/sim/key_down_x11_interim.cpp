// Interim: until the machine's own key state lands in system.cpp, key_down
// reads the X display only. system.cpp's key_down asks sim::x11_key_down
// first and replaces this one.
#include "keys_x11.hpp"
#include "platform/system.hpp"

namespace platform {
__attribute__((weak)) bool key_down(int virtual_key) {
  return sim::x11_key_down(virtual_key).value_or(false);
}
} // namespace platform
