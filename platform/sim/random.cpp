/*
 * Fills buffers with random bytes from the kernel, through two entry points that differ only in
 * the forced fault that makes them fail.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include "machine.hpp"

namespace platform {
namespace {

bool fill_from_kernel(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    // getrandom may deliver fewer bytes than asked, so each pass continues at done.
    ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

} // namespace

bool os_random(uint8_t* out, size_t size) {
  if (sim::forced_fault("BCryptGenRandom") != 0)
    return false;
  return fill_from_kernel(out, size);
}

bool os_random_fallback(uint8_t* out, size_t size) {
  if (sim::forced_fault("SystemFunction036") != 0)
    return false;
  return fill_from_kernel(out, size);
}

} // namespace platform
