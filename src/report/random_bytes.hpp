#pragma once
// Random bytes for report event ids, ephemeral keys and nonces: the system's
// preferred generator, and the older one when that reports failure.
#include <cstddef>
#include <cstdint>

namespace aurvik {

// Fills the buffer; false when both generators failed (the buffer's content is
// then unspecified).
bool random_bytes(uint8_t* out, size_t size);

} // namespace aurvik
