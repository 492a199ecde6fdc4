#include "platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>

namespace platform {

bool os_random(uint8_t* out, size_t size) {
  while (size > 0) {
    const ULONG n = size > 0x40000000 ? 0x40000000 : ULONG(size);
    if (::BCryptGenRandom(nullptr, out, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
      return false;
    out += n;
    size -= n;
  }
  return true;
}

bool os_random_fallback(uint8_t* out, size_t size) {
  // RtlGenRandom is exported by advapi32 as SystemFunction036.
  using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
  static const GenRandom gen = [] {
    HMODULE advapi = ::LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return advapi ? reinterpret_cast<GenRandom>(
                        reinterpret_cast<void*>(::GetProcAddress(advapi, "SystemFunction036")))
                  : nullptr;
  }();
  if (!gen)
    return false;
  while (size > 0) {
    const ULONG n = size > 0x40000000 ? 0x40000000 : ULONG(size);
    if (!gen(out, n))
      return false;
    out += n;
    size -= n;
  }
  return true;
}

} // namespace platform
