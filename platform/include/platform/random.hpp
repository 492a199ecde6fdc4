#pragma once
// The operating system's cryptographic random generator (BCryptGenRandom).
#include <cstddef>
#include <cstdint>

namespace platform {

// Fills the buffer; false when the system could not deliver.
bool os_random(uint8_t* out, size_t size);

// SystemFunction036 (RtlGenRandom), the older generator that callers fall back
// on when os_random fails; false when it could not deliver either.
bool os_random_fallback(uint8_t* out, size_t size);

} // namespace platform
